// Any bytes as a project's "package.json" or "pyproject.toml" (the first
// byte picks which, and whether a lock file is there): the choice of test
// commands never crashes and only ever names the file it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "layers/setup/setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string name = (data[0] & 1) ? "pyproject.toml" : "package.json";
  const bool lock_file = (data[0] & 2) != 0;
  const layers::setup::FileReader read = [&](std::string_view asked) -> std::optional<std::string> {
    if (asked == name) return text;
    if (lock_file && asked == "yarn.lock") return std::string();
    return std::nullopt;
  };
  const auto commands = layers::setup::test_commands(layers::setup::LayerConfig{}, read);
  if (commands && (commands->source != name || !commands->test)) std::abort();
  return 0;
}

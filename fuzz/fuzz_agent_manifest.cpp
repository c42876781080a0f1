// Any byte sequence as an agent manifest. Nothing may crash, and a manifest
// that is read must pass its own checks again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agents/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace agents::manifest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {"claude_code", "codex", "tiny"}) {
    auto manifest = parse(name, text);
    if (manifest && !validate(name, *manifest)) std::abort();
    if (!manifest && manifest.error().name != name) std::abort();
  }
  return 0;
}

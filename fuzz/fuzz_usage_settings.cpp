// The usage side's readings of environment values, any bytes at all: the
// number settings, the host name, and the transcript roots a terminal's
// environment names (the first byte picks the variable). None may crash,
// and a terminal's roots are always absolute folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvaled/stats/settings.h"
#include "korvaled/usage/settings.h"

namespace {

constexpr std::string_view kNames[] = {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME", "COPILOT_HOME", "PATH"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto env = [&](std::string_view) -> std::optional<std::string> { return value; };
  (void)korvaled::stats::number_setting(value);
  (void)korvaled::stats::host_name(env);
  (void)korvaled::stats::cursors_every(env);
  (void)korvaled::usage::scan_pause(env);
  (void)korvaled::usage::roots_every(env);
  const auto named = korvaled::usage::terminal_roots({{std::string(kNames[data[0] % std::size(kNames)]), value}});
  for (const auto& root : named.roots) {
    if (!root.dir.is_absolute()) std::abort();
  }
  return 0;
}

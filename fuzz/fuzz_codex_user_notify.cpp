// Any byte sequence as a user's Codex config.toml, read for its notify
// command, its hook trust and whether it leaves the sandbox to Codex.
// Nothing may crash, and a notify command that is found must read back
// unchanged once written as the launch writes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agents/codex_config/trust.h"
#include "agents/instructions/toml_quote.h"
#include "agents/launch/hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)agents::launch::codex_hooks_trusted(text);
  (void)agents::launch::codex_sandbox_left_to_codex(text, "/tmp/project", std::filesystem::path("/tmp"));
  const std::vector<std::string> notify = agents::launch::codex_user_notify(text);
  if (notify.empty()) return 0;
  if (notify.size() >= 2 && notify[1] == "codex-notify") std::abort();
  const std::string written = "notify = " + agents::instructions::quoted_list({}, notify);
  if (agents::launch::codex_user_notify(written) != notify) std::abort();
  return 0;
}

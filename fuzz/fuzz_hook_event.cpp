// A hook event as an agent posts it: the first byte picks the event name,
// the rest is the payload, any bytes at all. The tracker, the permission
// reason and the record line must take it without crashing or hanging, from
// several states, and the tracker must still answer afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "attention/hook_payload.h"
#include "attention/tracker.h"
#include "attention/transcript.h"

namespace {

constexpr std::string_view kEvents[] = {
    "Stop",         "AfterAgent",   "UserPromptSubmit", "BeforeAgent",       "PreToolUse",
    "PostToolUse",  "BeforeTool",   "AfterTool",        "PermissionRequest", "Interrupt",
    "SessionStart", "Notification", "codex-notify",     "SomethingElse",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view name = kEvents[data[0] % std::size(kEvents)];
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const attention::Kind kinds[] = {attention::Kind::Agent, attention::Kind::AgentHooks, attention::Kind::Shell};
  for (const auto kind : kinds) {
    attention::Tracker tracker(kind, 1'000);
    (void)tracker.observe(1'000, attention::observe::Hook{name, payload});
    (void)tracker.observe(1'100, attention::observe::Output{5'000});
    (void)tracker.observe(2'000, attention::observe::Hook{name, payload});
    (void)tracker.observe(30'000, attention::observe::Tick{});
    (void)tracker.observe(31'000, attention::observe::Screen{payload});
    (void)tracker.wants_screen(40'000);
  }
  (void)attention::permission_reason(attention::parse_payload(payload));
  (void)attention::transcript::observation_line(1, attention::observe::Hook{name, payload});
  return 0;
}

#include "korvale-desktop/crew/launch/codex_bridge/printed_within.h"

#include "platform/sys/process.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::crew::codex_linux {

std::string printed_within(const std::filesystem::path& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) {
  sys::Command command;
  command.program = program.native();
  command.args = args;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Capture;
  command.stderr_mode = sys::OutputMode::Capture;
  command.output_cap = kPrintedCap;
  // The child is killed at the limit, and streams still open then (a
  // grandchild holding them) count as a time-out too.
  command.timeout = limit;
  auto ran = sys::run(command);
  if (!ran || ran->timed_out) return {};
  return text::lossy_utf8(ran->stdout_data) + text::lossy_utf8(ran->stderr_data);
}

}  // namespace korvale_desktop::crew::codex_linux

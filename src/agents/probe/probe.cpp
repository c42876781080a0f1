// Asking an installed program for its version.
#include <algorithm>

#include "agents/probe/version.h"
#include "platform/sys/process.h"
#include "platform/text/utf8.h"

namespace agents::version {
namespace {

// The version is on the first non-empty line; what a program prints past
// this is read and dropped so it never blocks on a full pipe.
constexpr size_t kOutputKept = 64 * 1024;

std::optional<std::string> first_line(std::string_view out) {
  size_t start = 0;
  while (start < out.size()) {
    const size_t nl = std::min(out.find('\n', start), out.size());
    std::string_view line = out.substr(start, nl - start);
    start = nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty()) return std::string(line);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> probe(const resolve::Resolved& command, std::chrono::nanoseconds limit) {
  sys::Command run;
  run.program = command.program.string();
  run.args = command.args;
  run.args.push_back("--version");
  run.stdin_mode = sys::StdinMode::Null;
  run.stdout_mode = sys::OutputMode::Capture;
  run.stderr_mode = sys::OutputMode::Null;
  // Its own group, so the limit ends a wrapper script's children too.
  run.group = sys::ProcessGroup::NewGroup;
  run.output_cap = kOutputKept;
  run.timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(limit), std::chrono::milliseconds(1));
  auto output = sys::run(run);
  if (!output || output->timed_out) return std::nullopt;
  std::string_view out = output->stdout_data;
  // A cut output keeps only whole lines: the cut may fall inside a character.
  if (output->stdout_truncated) out = out.substr(0, out.rfind('\n') == std::string_view::npos ? 0 : out.rfind('\n'));
  if (!text::is_valid_utf8(out)) return std::nullopt;
  auto line = first_line(out);
  if (!line || !parse(*line)) return std::nullopt;
  return line;
}

}  // namespace agents::version

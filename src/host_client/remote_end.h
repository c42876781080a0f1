#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_client/end_line.h"
#include "host_client/remote.h"

// Ending (or naming) the host service of another machine: its korvaled is
// run once more with --end-service, and the one answer line it prints is
// read back (end_line.h).
//
//   auto cmd = remote::end::end_service_command(host, port, server_path, askpass, pid);
//   auto run = remote::end::run_end(*cmd, /*own_group=*/true, prompt_waiting, 60s);
//   if (auto line = remote::end::last_end_line(run->stdout_text)) ...   // "korvale-end 1 ended"
//
// run_end reads both outputs on threads of their own ("korvale-end-service"),
// keeps the first 16 KiB of each, and kills and reaps the command (with its
// process group) when its time limit runs out; time during which `hold`
// returns true is not counted. Blocks the caller (a per-machine worker).
namespace host_client::remote::end {

inline constexpr std::size_t kOutputLimit = 16'384;

struct EndRun {
  std::string stdout_text;
  std::string stderr_text;
  bool exited = false;  // ended by itself, not by a signal
  int code = -1;        // its exit status when `exited`
  bool timed_out = false;
};

// ssh ... -o StrictHostKeyChecking=yes -- host <server path> --end-service [--pid N]:
// the end run accepts only a host key that is known already.
std::expected<sys::Command, ClientError> end_service_command(std::string_view host,
                                                             std::optional<std::uint16_t> port,
                                                             std::string_view server_path,
                                                             const std::optional<AskpassEnv>& askpass,
                                                             std::optional<std::uint32_t> pid);

// wsl.exe --distribution <d> --exec <server path> --end-service [--pid N].
std::expected<sys::Command, ClientError> wsl_end_service_command(std::string_view distro,
                                                                 std::string_view server_path,
                                                                 std::optional<std::uint32_t> pid);

// This computer's service of `state_dir`: `program --state-dir <state_dir>
// --end-service [--pid N]`.
sys::Command local_end_service_command(const std::filesystem::path& program, const std::filesystem::path& state_dir,
                                       std::optional<std::uint32_t> pid);

// Runs it (standard input empty); a command that cannot be started is the
// only error (missing_tool's).
std::expected<EndRun, ClientError> run_end(sys::Command command, bool own_group,
                                           std::shared_ptr<std::function<bool()>> hold,
                                           std::chrono::milliseconds limit);

// The last line of `output` that begins with "korvale-end 1", parsed.
std::optional<EndLine> last_end_line(std::string_view output);

}  // namespace host_client::remote::end

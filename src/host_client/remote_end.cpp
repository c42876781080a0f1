/*
 * Builds the commands that ask a korvaled to name or end its service, over ssh, through WSL or on
 * this computer, and runs such a command to its result. run_end polls for the exit on the calling
 * thread against a deadline that can be held, while two reader threads gather the outputs. Readers
 * and run share a collector under its mutex, and a closed channel marks the end of reading.
 * last_end_line then picks the answer out of the gathered text.
 */
#include "host_client/remote_end.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/sys/channel.h"
#include "platform/sys/spawn.h"
#include "platform/sys/thread_set.h"
#include "platform/text/utf8.h"
#include "pty/tree.h"

namespace host_client::remote::end {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One output stream of the run: the first kOutputLimit bytes, and word when
// the reader stopped.
struct Collector {
  std::mutex mutex;
  std::string bytes;
  // No value is sent through it: closing the channel is the signal, and it wakes a waiting
  // recv_for.
  sys::ChannelPtr<int> done = sys::make_channel<int>();
};

// The reader is one of `readers`: their stop ends it, also while something
// the command started still holds the pipe open.
std::shared_ptr<Collector> start_collecting(sys::Fd fd, sys::ThreadSet& readers) {
  auto collector = std::make_shared<Collector>();
  if (!fd.valid()) {
    collector->done->close();
    return collector;
  }
  auto shared_fd = std::make_shared<sys::Fd>(std::move(fd));
  const auto started = readers.spawn("korvale-end-service", [shared_fd, collector, stop = readers.stop_fd()] {
    char buffer[4096];
    for (;;) {
      // Waits for data or for the stop, so the thread never sits in a read that nothing can
      // interrupt.
      if (!sys::readable_before_stop(shared_fd->get(), stop)) break;
      const ssize_t n = ::read(shared_fd->get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(collector->mutex);
      // With 16,000 bytes held, a read of 4,096 adds 384. Once full, the room is 0 and the loop
      // goes on reading and discarding, because a command whose pipe fills up would block and
      // never exit.
      const std::size_t room = kOutputLimit - std::min(kOutputLimit, collector->bytes.size());
      collector->bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
    collector->done->close();
  });
  // Without a thread nobody else would close the channel, and finish_collecting would wait its
  // full time for nothing.
  if (!started) collector->done->close();
  return collector;
}

// Gives the reader up to 2 s to reach the end, then takes what is there. The lock is needed
// because a reader whose pipe is still held open may be appending. A character cut by the byte
// limit comes out as a replacement character.
std::string finish_collecting(const std::shared_ptr<Collector>& collector) {
  (void)collector->done->recv_for(2s);
  std::lock_guard lock(collector->mutex);
  return ::text::lossy_utf8(collector->bytes);
}

sys::Command with_tail(sys::Command command, std::string_view server_path, std::optional<std::uint32_t> pid) {
  command.args.emplace_back(server_path);
  command.args.emplace_back("--end-service");
  if (pid) {
    command.args.emplace_back("--pid");
    command.args.push_back(std::to_string(*pid));
  }
  return command;
}

}  // namespace

std::expected<sys::Command, ClientError> end_service_command(std::string_view host,
                                                             std::optional<std::uint16_t> port,
                                                             std::string_view server_path,
                                                             const std::optional<AskpassEnv>& askpass,
                                                             std::optional<std::uint32_t> pid) {
  if (auto bad = check_server_path(server_path)) return std::unexpected(*bad);
  // The proxy form already ends in --proxy; take its known-hosts prefix.
  auto command = ssh_command_known_hosts(host, port, server_path, askpass);
  if (!command) return std::unexpected(ClientError::protocol(command.error()));
  // Both words have to go, as with_tail adds the path again: "-- box k --proxy" becomes "-- box k
  // --end-service".
  command->args.resize(command->args.size() - 2);  // server path, --proxy
  return with_tail(std::move(*command), server_path, pid);
}

std::expected<sys::Command, ClientError> wsl_end_service_command(std::string_view distro,
                                                                 std::string_view server_path,
                                                                 std::optional<std::uint32_t> pid) {
  if (auto bad = check_distro(distro)) return std::unexpected(*bad);
  if (auto bad = check_server_path(server_path)) return std::unexpected(*bad);
  sys::Command command{.program = "wsl.exe", .args = {"--distribution", std::string(distro), "--exec"}};
  return with_tail(std::move(command), server_path, pid);
}

sys::Command local_end_service_command(const std::filesystem::path& program, const std::filesystem::path& state_dir,
                                       std::optional<std::uint32_t> pid) {
  sys::Command command{.program = program.string(), .args = {"--state-dir", state_dir.string()}};
  // Not built by with_tail, which would add a server path as an argument; here the program itself
  // is the server.
  command.args.emplace_back("--end-service");
  if (pid) {
    command.args.emplace_back("--pid");
    command.args.push_back(std::to_string(*pid));
  }
  return command;
}

std::expected<EndRun, ClientError> run_end(sys::Command command, bool own_group,
                                           std::shared_ptr<std::function<bool()>> hold,
                                           std::chrono::milliseconds limit) {
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Capture;
  command.stderr_mode = sys::OutputMode::Capture;
  // The loop below keeps the time, since its deadline can be held.
  command.timeout.reset();
  command.group = own_group ? sys::ProcessGroup::NewGroup : sys::ProcessGroup::Inherit;
  auto spawned = sys::spawn_process(command);
  if (!spawned) return std::unexpected(missing_tool(command.program, spawned.error(), command_line_text(command)));
  // Filled only for a run with its own group; otherwise the kill by pid is what ends the command.
  pty::tree::ProcessTree group;
  if (own_group) group = pty::tree::ProcessTree::contain_std(spawned->pid);
  // Stopped and joined when the run returns.
  sys::ThreadSet readers;
  auto out = start_collecting(std::move(spawned->stdout_pipe), readers);
  auto err = start_collecting(std::move(spawned->stderr_pipe), readers);

  EndRun run;
  auto deadline = Clock::now() + limit;
  auto last_check = Clock::now();
  for (;;) {
    int status = 0;
    // Looked at before the deadline, so a command that ended during the last sleep counts as
    // exited, not as timed out.
    const pid_t got = ::waitpid(spawned->pid, &status, WNOHANG);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;  // neither exited nor timed out
    if (got == spawned->pid) {
      run.exited = WIFEXITED(status);
      run.code = run.exited ? WEXITSTATUS(status) : -1;
      break;
    }
    const auto now = Clock::now();
    // Moves the deadline by the time since the last look: two held passes of about 100 ms put it
    // about 200 ms later, and the time left stays the same.
    if (hold && *hold && (*hold)()) deadline += now - last_check;
    last_check = now;
    if (now >= deadline) {
      group.kill();
      ::kill(spawned->pid, SIGKILL);
      // Waits without WNOHANG, which is short after SIGKILL, so that no zombie stays behind.
      while (::waitpid(spawned->pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  run.stdout_text = finish_collecting(out);
  run.stderr_text = finish_collecting(err);
  // Nothing the command started outlives the run.
  group.kill();
  return run;
}

std::optional<EndLine> last_end_line(std::string_view output) {
  std::optional<std::string_view> last;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::size_t newline = output.find('\n', at);
    const std::size_t stop = newline == std::string_view::npos ? output.size() : newline;
    const std::string_view line = output.substr(at, stop - at);
    // A later match replaces an earlier one, so login messages and earlier answers do not count.
    if (line.starts_with("korvale-end 1")) last = line;
    if (newline == std::string_view::npos) break;
    at = newline + 1;
  }
  if (!last) return std::nullopt;
  // Only the last match is parsed. When it is malformed the result is empty, even if an earlier
  // line was valid.
  return parse_end_line(*last);
}

}  // namespace host_client::remote::end

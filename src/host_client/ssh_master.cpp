// The master connection a connect over ssh makes first: its one login.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "host_client/remote_connect.h"
#include "platform/sys/spawn.h"
#include "platform/sys/thread_set.h"

namespace host_client::remote {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One turn of the wait loop in open_master: the longest a stop request, a finished login or a
// lapsed deadline goes unnoticed there.
constexpr auto kLook = 50ms;

// The master listens: ssh puts its socket in place only once it is bound
// and listening, after the login.
bool listening(const std::filesystem::path& socket) {
  // lstat does not follow links, so a symbolic link at this path does not count. A socket file
  // left by an earlier master would, which is why open_master unlinks the path before it spawns
  // ssh.
  struct stat info {};
  return ::lstat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Runs on the guard's reader thread and shares ownership of its arguments, since on success it
// goes on reading after open_master has returned. Each way out of the loop reaches finish(), which
// the error paths wait for before they read the text.
void collect(std::shared_ptr<const sys::Fd> fd, std::shared_ptr<ErrorCollector> collector,
             std::shared_ptr<std::atomic<bool>> abandoned) {
  char buffer[4096];
  for (;;) {
    if (abandoned->load()) break;
    pollfd ready{fd->get(), POLLIN, 0};
    // The 200 ms limit brings the loop back to the abandoned flag even when ssh writes nothing.
    const int n = ::poll(&ready, 1, 200);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0) continue;
    const ssize_t got = ::read(fd->get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    collector->append(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  collector->finish();
}

}  // namespace

std::expected<SshMaster, ClientError> open_master(std::string_view host, std::optional<std::uint16_t> port,
                                                  const std::optional<AskpassEnv>& askpass,
                                                  const std::filesystem::path& socket, const ConnectOpts& opts) {
  auto command = ssh_base(host, port, askpass);
  if (!command) return std::unexpected(command.error());
  // Whatever a master before this one left there.
  (void)::unlink(socket.c_str());
  // With ControlPersist=no ssh stays in the foreground, so the pid the guard holds remains the
  // master itself. The "--" keeps a host that begins with a dash from being read as an option.
  for (const std::string& arg : {std::string("-N"), std::string("-o"), std::string("ControlMaster=yes"),
                                 std::string("-o"), "ControlPath=" + socket.string(), std::string("-o"),
                                 std::string("ControlPersist=no"), std::string("--"), std::string(host)}) {
    command->args.push_back(arg);
  }
  command->stdin_mode = sys::StdinMode::Null;
  command->stdout_mode = sys::OutputMode::Null;
  command->stderr_mode = sys::OutputMode::Capture;
  command->group = opts.own_group ? sys::ProcessGroup::NewGroup : sys::ProcessGroup::Inherit;
  auto spawned = sys::spawn_process(*command);
  if (!spawned) return std::unexpected(missing_tool("ssh", spawned.error(), command_line_text(*command)));
  TransportGuard guard(spawned->pid, opts.own_group);
  auto errors = std::make_shared<ErrorCollector>();
  auto error_pipe = std::make_shared<const sys::Fd>(std::move(spawned->stderr_pipe));
  const auto abandoned = guard.abandoned();
  // Ends ssh first, then gives the reader up to 500 ms to drain stderr, so that the error can
  // carry ssh's own words.
  const auto fail = [&](std::string_view message) {
    guard.end();
    (void)errors->wait_finished(500ms);
    return std::unexpected(link_failure(message, errors->text()));
  };
  if (!error_pipe->valid() || !guard.spawn_reader("korvale-remote-stderr", [error_pipe, errors, abandoned] {
        collect(error_pipe, errors, abandoned);
      })) {
    return fail("the remote host did not answer");
  }

  auto deadline = Clock::now() + opts.greeting_timeout;
  auto last = Clock::now();
  for (;;) {
    if (listening(socket)) return SshMaster{std::move(guard), socket};
    // Ended before it listened: ssh could not make the connection or the
    // login.
    if (guard.wait_closed(0ms)) {
      (void)errors->wait_finished(500ms);
      return fail("the remote host closed the connection");
    }
    // With a stop descriptor this call is also the loop's pause; without one the sleep below takes
    // its place.
    if (opts.stop_fd >= 0 && sys::stop_within(opts.stop_fd, kLook)) {
      guard.end();
      return std::unexpected(ClientError::closed());
    }
    if (opts.stop_fd < 0) std::this_thread::sleep_for(kLook);
    const auto now = Clock::now();
    // Time that passes while hold reports true is added back to the deadline. With a 10 s timeout
    // and 20 s on hold, the wait gives up about 30 s after it began.
    if (opts.hold && *opts.hold && (*opts.hold)()) deadline += now - last;
    last = now;
    if (now >= deadline) return fail("the remote host did not answer");
  }
}

}  // namespace host_client::remote

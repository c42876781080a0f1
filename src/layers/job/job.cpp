/*
 * Runs a shell command and reports how it ended, how long it took and what it last printed. run
 * opens the log, starts the command with both outputs going there, then hands the child to watch,
 * which polls until the command ends, the stop flag is up or the deadline is past. Cleanup follows
 * in every one of these cases, and only then is the log's tail read back. Failures before the
 * start skip straight to a report, so callers handle one result type.
 */
#include "layers/job/job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "platform/sys/error.h"
#include "platform/sys/folders.h"
#include "platform/sys/process.h"
#include "platform/text/quoted.h"
#include "platform/text/utf8.h"
#include "pty/tree.h"

namespace layers::job {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Also the longest a raised stop flag or a passed limit goes unnoticed, apart from scheduling
// delays.
constexpr auto kPollEvery = std::chrono::milliseconds(100);
constexpr std::size_t kTailLines = 60;
constexpr off_t kTailWindow = 65536;

std::string system_text(int code) { return sys::Error::from_errno(code).text(); }

std::expected<sys::Fd, std::string> open_log(const fs::path& log) {
  // A job's output is its user's alone, as everything in the data folder.
  if (log.has_parent_path()) {
    if (auto made = sys::make_folders(log.parent_path(), sys::kPrivateFolderMode); !made) {
      return std::unexpected(fmt::format("cannot write the log: {}", made.error().text()));
    }
  }
  // Truncating keeps an earlier run's lines out of this run's tail.
  auto file = sys::open_file(log.string(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!file) return std::unexpected(fmt::format("cannot write the log: {}", system_text(file.error().code())));
  return std::move(*file);
}

// The signal is tested first because a killed command has no exit code of its own. 127 is the
// shell's code for a command it cannot find, so a script that itself runs "exit 127" is reported
// as NotFound too.
JobEnd end_of(const sys::ExitStatus& status) {
  if (status.signal != 0) return end::Exited{std::nullopt};
  if (status.code == 127) return end::NotFound{};
  return end::Exited{status.exited() ? std::optional<std::int32_t>(status.code) : std::nullopt};
}

// Watches the child until it ends, the stop flag is raised or the limit
// passes; `ended` tells whether it ended by itself.
JobEnd watch(sys::Child& child, Clock::time_point deadline, const std::atomic<bool>& stop, bool& ended) {
  // The child is asked before the flag and the deadline, so a command that finishes in the same
  // round is reported with its own result. On every other return `ended` stays false, which tells
  // run that the child must still be killed and reaped.
  for (;;) {
    auto done = child.wait_for(kPollEvery);
    if (!done) return end::NotStarted{system_text(done.error().code())};
    if (*done) {
      ended = true;
      return end_of((*done)->status);
    }
    if (stop.load()) return end::Stopped{};
    if (Clock::now() > deadline) return end::TimedOut{};
  }
}

std::chrono::nanoseconds since(Clock::time_point start) {
  const auto span = Clock::now() - start;
  return span.count() < 0 ? std::chrono::nanoseconds(0) : std::chrono::duration_cast<std::chrono::nanoseconds>(span);
}

}  // namespace

std::string JobEnd::text() const {
  struct Words {
    std::string operator()(const end::Exited& e) const {
      return e.code ? fmt::format("Exited(Some({}))", *e.code) : std::string("Exited(None)");
    }
    std::string operator()(const end::NotFound&) const { return "NotFound"; }
    std::string operator()(const end::TimedOut&) const { return "TimedOut"; }
    std::string operator()(const end::Stopped&) const { return "Stopped"; }
    std::string operator()(const end::NotStarted& e) const {
      return fmt::format("NotStarted({})", text::debug_quoted(e.why));
    }
  };
  // The cast hands std::visit the variant base itself rather than the struct derived from it.
  return std::visit(Words{}, static_cast<const variant&>(*this));
}

JobReport run(const Job& job, const std::atomic<bool>& stop) {
  // Taken before the log is opened, so both the limit and the elapsed time include the start-up
  // work.
  const auto start = Clock::now();
  JobReport report;
  auto log = open_log(job.log);
  if (!log) {
    report.end = end::NotStarted{std::move(log.error())};
    report.tail = tail(job.log, kTailLines);
    report.elapsed = since(start);
    return report;
  }

  sys::Command command;
  command.program = "nice";
  command.args = {"-n", "10", "/bin/sh", "-c", job.command};
  command.cwd = job.dir.string();
  // Assigned in order, so the last of several entries with one name wins.
  for (const auto& [name, value] : job.env) command.env[name] = value;
  // A group of its own lets the cleanup reach background processes without touching the caller's
  // group.
  command.group = sys::ProcessGroup::NewGroup;
  command.stdin_mode = sys::StdinMode::Null;
  command.stdout_mode = sys::OutputMode::Fd;
  command.stdout_fd = log->get();
  command.stderr_mode = sys::OutputMode::Fd;
  // Sharing one descriptor means sharing one file offset, so normal output and errors follow each
  // other in the log instead of overwriting each other.
  command.stderr_fd = log->get();
  auto spawned = sys::Child::spawn(command);
  // The command holds only the raw number, so the descriptor must stay open until spawn has
  // returned. The child has its own copies by then.
  log->reset();
  if (!spawned) {
    report.end = end::NotStarted{fmt::format("could not start `{}`: {}", job.command, spawned.error().text())};
    report.tail = tail(job.log, kTailLines);
    report.elapsed = since(start);
    return report;
  }
  sys::Child& child = *spawned;
  pty::tree::ProcessTree tree = pty::tree::ProcessTree::contain_std(child.pid());

  bool ended = false;
  report.end = watch(child, start + job.limit, stop, ended);
  // Whatever the end: what the command left running in the background goes
  // too (hang-up now, a forced kill two seconds later).
  tree.kill();
  // A child that ended by itself is already reaped and its pid may belong to another process, so
  // it is not signalled again.
  if (!ended) {
    // The command itself at once; its group keeps the grace above.
    (void)child.signal(SIGKILL);
    (void)child.wait();
  }
  report.elapsed = since(start);
  report.tail = tail(job.log, kTailLines);
  return report;
}

std::vector<std::string> tail(const fs::path& log, std::size_t lines) {
  sys::Fd file(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  struct stat status {};
  // If the size cannot be had, 0 makes the read begin at the start of the file.
  const off_t size = ::fstat(file.get(), &status) == 0 ? status.st_size : 0;
  // For a log of 100,000 bytes the read begins at 34,464.
  const off_t start = size > kTailWindow ? size - kTailWindow : 0;
  if (::lseek(file.get(), start, SEEK_SET) < 0) return {};
  std::string bytes;
  char chunk[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  // Decoded only once all chunks are joined; a character split between two reads would otherwise
  // be damaged.
  const std::string text = text::lossy_utf8(bytes);
  std::vector<std::string> all;
  // A final line feed adds no empty line: after "a\n" the position equals the size and the loop
  // stops.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    all.emplace_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  // The window most likely begins inside a line.
  if (start > 0 && !all.empty()) all.erase(all.begin());
  if (all.size() > lines) all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(lines));
  for (std::string& line : all) line = std::string(text::trim_end(line));
  return all;
}

}  // namespace layers::job

#include "one_run.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "gtest_output.h"
#include "platform/sys/pipe.h"
#include "platform/sys/spawn.h"

namespace run_whole {
namespace {

constexpr size_t kTestOutputCap = 256 * 1024;
constexpr size_t kTailLines = 60;
// How late the output of a test may be read, at most, for placing the
// processes it started.
constexpr double kLate = 0.02;

// Where each test began and ended on the boot clock, as read from its
// output (a moment late), to place the start of what was left running.
struct Span {
  std::string test;
  double began = 0;
  std::optional<double> ended;
};

// The tests whose time, as read, meets the start of a process. The output
// is read a moment late and /proc gives the start to the clock tick, so a
// process that starts as one test ends and the next begins names both.
std::string placed(const std::vector<Span>& spans, double started, double tick) {
  std::vector<std::string> tests;
  for (const Span& span : spans) {
    const double ended = span.ended ? *span.ended : std::numeric_limits<double>::max();
    if (span.began - kLate <= started + tick && started <= ended + kLate) tests.push_back(span.test);
  }
  if (tests.empty()) {
    // Between two tests: in a suite's set-up or tear-down.
    const auto next = std::ranges::find_if(spans, [&](const Span& span) { return span.began > started; });
    if (next == spans.end()) return spans.empty() ? "before any test began" : "after the last test ended";
    if (next == spans.begin()) return fmt::format("before the first test, {}", next->test);
    return fmt::format("between {} and {}", std::prev(next)->test, next->test);
  }
  std::string text = "in " + tests.front();
  for (size_t i = 1; i < tests.size(); ++i) text += (i + 1 == tests.size() ? " or " : ", ") + tests[i];
  return text;
}

// The output of the test that runs now, kept to its first and last bytes.
void keep(std::string& kept, std::string_view line) {
  kept.append(line);
  kept += '\n';
  if (kept.size() > kTestOutputCap) {
    const size_t head = kTestOutputCap / 4;
    const std::string_view cut = "\n[... cut ...]\n";
    kept = kept.substr(0, head) + std::string(cut) + kept.substr(kept.size() - (kTestOutputCap - head - cut.size()));
  }
}

class Watch {
 public:
  explicit Watch(RunResult& result) : result_(result) {}

  void bytes(std::string_view data) {
    pending_.append(data);
    size_t start = 0;
    for (size_t newline; (newline = pending_.find('\n', start)) != std::string::npos; start = newline + 1) {
      line(std::string_view(pending_).substr(start, newline - start));
    }
    pending_.erase(0, start);
    // A line without end this long is kept as it comes.
    if (pending_.size() > kTestOutputCap) {
      line(pending_);
      pending_.clear();
    }
  }

  void finish() {
    if (!pending_.empty()) line(pending_);
    pending_.clear();
    std::string tail;
    for (const std::string& line : outside_) tail += line + '\n';
    result_.tail = std::move(tail);
    if (running_) {
      result_.unfinished = spans_.back().test;
      result_.output_of[spans_.back().test] = std::move(current_);
    }
  }

  // Whether the program has run past `limit`: in one test, or silent
  // outside any (a suite's set-up, or its end) for as long.
  bool overdue(std::chrono::seconds limit) const {
    const double since = running_ ? spans_.back().began : last_line_;
    return boot_seconds() - since >= static_cast<double>(limit.count());
  }
  bool in_test() const { return running_; }

  const std::vector<Span>& spans() const { return spans_; }

 private:
  void line(std::string_view text) {
    last_line_ = boot_seconds();
    if (const auto event = event_in(text)) {
      if (event->mark == Mark::Run) {
        spans_.push_back({event->test, boot_seconds(), std::nullopt});
        result_.started.push_back(event->test);
        running_ = true;
        current_.clear();
        keep(current_, text);
        return;
      }
      // The summary names failed tests again; only the end of the running
      // test counts.
      if (running_ && event->test == spans_.back().test) {
        keep(current_, text);
        spans_.back().ended = boot_seconds();
        running_ = false;
        if (event->mark == Mark::Failed) {
          result_.failed.push_back(event->test);
          result_.output_of[event->test] = std::move(current_);
        }
        current_.clear();
        return;
      }
    }
    if (running_) {
      keep(current_, text);
    } else {
      outside_.emplace_back(text);
      if (outside_.size() > kTailLines) outside_.pop_front();
    }
  }

  RunResult& result_;
  std::string pending_;
  std::vector<Span> spans_;
  bool running_ = false;
  std::string current_;
  std::deque<std::string> outside_;
  double last_line_ = boot_seconds();
};

// Reads what is there now; false at end of file.
bool read_some(int fd, Watch& watch, int log_fd) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view data(buffer, static_cast<size_t>(n));
      if (log_fd >= 0) (void)sys::write_all(log_fd, data);
      watch.bytes(data);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

volatile sig_atomic_t g_stop = 0;

}  // namespace

void request_stop() { g_stop = 1; }
bool stop_requested() { return g_stop != 0; }

std::string status_text(const sys::ExitStatus& status) {
  if (status.signal != 0) return fmt::format("signal {} ({})", status.signal, ::strsignal(status.signal));
  return fmt::format("exit code {}", status.code);
}

RunResult run_once(const RunPlan& plan) {
  RunResult result;
  auto pipe = sys::make_pipe();
  if (!pipe) {
    result.start_error = pipe.error().text();
    return result;
  }
  (void)sys::set_nonblocking(pipe->read_end.get());
  sys::Command command{.program = plan.argv.front(), .args = {plan.argv.begin() + 1, plan.argv.end()}};
  command.stdout_mode = sys::OutputMode::Fd;
  command.stderr_mode = sys::OutputMode::Fd;
  command.stdout_fd = pipe->write_end.get();
  command.stderr_fd = pipe->write_end.get();
  auto spawned = sys::spawn_process(command);
  pipe->write_end.reset();
  if (!spawned) {
    result.start_error = spawned.error().text();
    return result;
  }
  const pid_t program = spawned->pid;

  Watch watch(result);
  bool open = true;
  bool ended = false;
  while (!ended) {
    pollfd wanted{.fd = pipe->read_end.get(), .events = POLLIN, .revents = 0};
    ::poll(&wanted, open ? 1 : 0, 100);
    if (open) open = read_some(pipe->read_end.get(), watch, plan.log_fd);
    while (auto reaped = reap_one()) {
      if (reaped->pid == program) {
        result.status = reaped->status;
        ended = true;
      }
    }
    if (!ended && stop_requested()) ::kill(program, SIGKILL);
    if (!ended && !result.timed_out && !result.hung_outside && watch.overdue(plan.test_timeout)) {
      (watch.in_test() ? result.timed_out : result.hung_outside) = true;
      const std::string note = fmt::format("\n[run-whole] {} for {} s: the program is ended\n",
                                           watch.in_test() ? "a test ran" : "nothing came outside a test",
                                           plan.test_timeout.count());
      if (plan.log_fd >= 0) (void)sys::write_all(plan.log_fd, note);
      ::kill(program, SIGKILL);
    }
  }
  if (open) open = read_some(pipe->read_end.get(), watch, plan.log_fd);

  // What a test cut short had running is no fault of its own.
  const bool cut_short = result.timed_out || result.hung_outside || stop_requested() || !result.status.success();
  const std::optional<double> cut_at =
      cut_short && !watch.spans().empty() && !watch.spans().back().ended ? std::optional(watch.spans().back().began)
                                                                         : std::nullopt;
  const auto faulty = [&] {
    std::vector<Process> left = descendants();
    std::erase_if(left, [&](const Process& process) {
      return cut_at && process.started + clock_tick() + kLate >= *cut_at;
    });
    return left;
  };
  // What the program left gets the grace to end on its own.
  const auto until = std::chrono::steady_clock::now() + plan.grace;
  std::vector<Process> left;
  for (;;) {
    while (reap_one()) {
    }
    left = faulty();
    if (left.empty() || std::chrono::steady_clock::now() >= until) break;
    if (open) open = read_some(pipe->read_end.get(), watch, plan.log_fd);
    ::usleep(20'000);
  }
  for (const Process& process : left) result.left.push_back({process, placed(watch.spans(), process.started, clock_tick())});
  end_descendants();

  // With every writer gone the pipe ends.
  while (open) {
    pollfd wanted{.fd = pipe->read_end.get(), .events = POLLIN, .revents = 0};
    if (::poll(&wanted, 1, 2000) <= 0) break;
    open = read_some(pipe->read_end.get(), watch, plan.log_fd);
  }
  watch.finish();
  return result;
}

}  // namespace run_whole

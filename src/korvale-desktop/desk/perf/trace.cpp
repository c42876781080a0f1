/*
 * Gathers paint, minimap and keystroke timings in memory and appends them as JSON lines through
 * one buffer. The clock objects take a start time when built and report when destroyed; the canvas
 * paint that closes a window also writes the frame rate and the summaries. Sample lines are
 * flushed at once, while summary lines wait for a later flush. configure has to run before the
 * first call of trace(), which settles the process-wide slot for good.
 */
#include "korvale-desktop/desk/perf/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "diag/logging.h"

namespace korvale_desktop::desk::perf {
namespace {

constexpr std::string_view kLog = "perf";
constexpr std::size_t kBuffer = 8192;

// Needs a non-empty vector sorted ascending, since the rank is clamped to 1..n and then used as an
// index. With ten samples, q 0.95 gives ceil(9.5) = 10, so index 9, the largest.
double pick(const std::vector<double>& sorted, double q) {
  const auto n = static_cast<double>(sorted.size());
  const double rank = std::clamp(std::ceil(q * n), 1.0, n);
  return sorted[static_cast<std::size_t>(rank) - 1];
}

void log_summary(std::string_view message, const Percentiles& p) {
  diag::info(kLog, message, {{"n", p.n}, {"p50", p.p50}, {"p95", p.p95}, {"p99", p.p99}});
}

// The process-wide slot: decided once, then never dropped.
struct Slot {
  std::mutex mu;
  std::optional<std::filesystem::path> file;
  std::once_flag decided;
  // Written only inside the call_once, which orders that write before every return from it, so
  // trace() reads it without mu.
  Trace* trace = nullptr;
};

Slot& slot() {
  static Slot* instance = new Slot();  // lives to the very end of the process
  return *instance;
}

}  // namespace

void Series::add(double ms) {
  std::lock_guard lock(mu);
  samples.push_back(ms);
}

std::optional<Percentiles> percentiles(std::vector<double> samples) {
  if (samples.empty()) return std::nullopt;
  // std::strong_order also ranks NaN, which plain < can't do consistently, and the sort needs a
  // consistent order.
  std::ranges::sort(samples, [](double a, double b) { return std::strong_order(a, b) < 0; });
  return Percentiles{samples.size(), pick(samples, 0.50), pick(samples, 0.95), pick(samples, 0.99)};
}

std::string sample_line(std::string_view event, double ms, double at_s) {
  return fmt::format("{{\"event\":\"{}\",\"ms\":{:.3f},\"at_s\":{:.3f}}}\n", event, ms, at_s);
}

std::string summary_line(std::string_view event, const Percentiles& p) {
  return fmt::format("{{\"event\":\"{}\",\"n\":{},\"p50\":{:.3f},\"p95\":{:.3f},\"p99\":{:.3f}}}\n", event, p.n,
                     p.p50, p.p95, p.p99);
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  if (to <= from) return 0;
  return std::chrono::duration<double, std::milli>(to - from).count();
}

std::unique_ptr<Trace> Trace::open(const std::filesystem::path& file, Clock::time_point now) {
  // O_APPEND keeps the lines of earlier runs and puts each write at the file's end; O_CLOEXEC
  // keeps the descriptor out of programs this process executes.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  diag::info(kLog, "perf trace enabled", {{"path", file}});
  return std::unique_ptr<Trace>(new Trace(fd, now));
}

Trace::Trace(int fd, Clock::time_point now) : since_(now), fd_(fd), start_(now) { buffer_.reserve(kBuffer); }

Trace::~Trace() {
  std::lock_guard lock(file_mu_);
  flush_locked();
  ::close(fd_);
}

void Trace::flush_locked() {
  std::string_view rest = buffer_;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd_, rest.data(), rest.size());
    if (wrote < 0 && errno == EINTR) continue;
    // A short write is not a failure: the loop goes on with the remainder.
    if (wrote <= 0) break;  // the trace is an aid: a failed write is let go
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // Cleared after a failed write too, so unwritten lines are dropped and don't pile up.
  buffer_.clear();
}

void Trace::append(std::string_view line, bool flush) {
  std::lock_guard lock(file_mu_);
  // Flushing before the line is added keeps the buffer within kBuffer, unless one line alone is
  // longer.
  if (buffer_.size() + line.size() > kBuffer) flush_locked();
  buffer_ += line;
  if (flush) flush_locked();
}

void Trace::write_line(std::string_view event, double ms, Clock::time_point now) {
  append(sample_line(event, ms, ms_between(start_, now) / 1000.0), true);
}

void Trace::summarise(std::string_view event, Series& series) {
  std::vector<double> taken;
  {
    std::lock_guard lock(series.mu);
    // The swap empties the series under its lock; sorting and formatting then run without holding
    // up add().
    taken.swap(series.samples);
  }
  const auto p = percentiles(std::move(taken));
  if (!p) return;
  log_summary(fmt::format("{} (ms)", event), *p);
  append(summary_line(event, *p), false);
}

void Trace::canvas_painted(Clock::time_point began, std::span<const Clock::time_point> keystrokes,
                           Clock::time_point now) {
  const double d = ms_between(began, now);
  if (d >= kSlowPaintMs) write_line("slow_paint", d, now);
  paints_.add(d);
  std::optional<double> fps;
  {
    std::lock_guard lock(frames_mu_);
    ++frames_;
    if (now - since_ >= kFrameWindow) {
      // Divides by the time really elapsed, not by kFrameWindow, because a window closes only when
      // a paint arrives: 50 frames over 10 s give 5.
      fps = static_cast<double>(frames_) / std::chrono::duration<double>(now - since_).count();
      frames_ = 0;
      since_ = now;
    }
  }
  if (fps) {
    // This line flushes before the summaries are appended, so they stay buffered unless a
    // keystroke line below flushes them.
    write_line("frames_per_s", *fps, now);
    summarise("paint_summary", paints_);
    summarise("minimap_summary", minimap_);
  }
  for (const Clock::time_point stamp : keystrokes) {
    const double l = ms_between(stamp, now);
    write_line("key_to_paint", l, now);
    keystrokes_.add(l);
  }
}

void Trace::finish() {
  summarise("paint_summary", paints_);
  summarise("minimap_summary", minimap_);
  std::vector<double> copy;
  {
    std::lock_guard lock(keystrokes_.mu);
    // Copied, not swapped out, so a second finish() reports the same keystrokes again.
    copy = keystrokes_.samples;
  }
  if (const auto p = percentiles(std::move(copy))) {
    log_summary("keystroke-to-paint (ms)", *p);
    append(summary_line("summary", *p), false);
  }
  std::lock_guard lock(file_mu_);
  flush_locked();
}

void configure(std::optional<std::filesystem::path> file) {
  std::lock_guard lock(slot().mu);
  slot().file = std::move(file);
}

Trace* trace() {
  Slot& s = slot();
  std::call_once(s.decided, [&s] {
    std::lock_guard lock(s.mu);
    // Ownership is let go, so ~Trace never runs for this object and finish() has to flush it. A
    // failed open leaves null and is not tried again.
    if (s.file) s.trace = Trace::open(*s.file).release();
  });
  return s.trace;
}

void finish() {
  if (Trace* t = trace()) t->finish();
}

// The span is kept, not the stamps, so they must outlive this object: the destructor reads them.
PaintClock::PaintClock(std::span<const Clock::time_point> keystrokes)
    : trace_(trace()), keystrokes_(keystrokes), began_(trace_ ? Clock::now() : Clock::time_point{}) {}

PaintClock::~PaintClock() {
  if (trace_) trace_->canvas_painted(began_, keystrokes_);
}

MinimapClock::MinimapClock(double prepared_ms)
    : trace_(trace()), prepared_ms_(prepared_ms), began_(trace_ ? Clock::now() : Clock::time_point{}) {}

MinimapClock::~MinimapClock() {
  if (trace_) trace_->minimap_painted(prepared_ms_ + ms_between(began_, Clock::now()));
}

double since(std::optional<Clock::time_point> stamped) {
  return stamped ? ms_between(*stamped, Clock::now()) : 0;
}

}  // namespace korvale_desktop::desk::perf

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The desktop's performance trace: JSON lines appended to the file that
// KORVALE_PERF_TRACE names (read once at start-up and handed over here),
// with slow paints, the frame rate, keystroke-to-paint latencies and their
// percentiles every five seconds of painting, and a summary at the end of
// the session. When no file was named, or it could not be opened, every
// producer costs one check of the process-wide slot.
//
//   perf::configure(config.perf_trace);            // start-up, before any paint
//   { perf::PaintClock timed(frame.key_stamps);     // the canvas's paint
//     ...draw... }
//   perf::finish();                                 // the session's end
namespace korvale_desktop::desk::perf {

using Clock = std::chrono::steady_clock;

// One series of samples in milliseconds, behind its own lock.
struct Series {
  std::mutex mu;
  std::vector<double> samples;
  void add(double ms);
};

struct Percentiles {
  std::uint64_t n = 0;
  double p50 = 0;
  double p95 = 0;
  double p99 = 0;
};

// Nearest rank: the sample at ceil(q * n), at least the first and at most
// the last, of the samples sorted ascending. None for no samples.
std::optional<Percentiles> percentiles(std::vector<double> samples);

// {"event":"slow_paint","ms":12.346,"at_s":3.000} and
// {"event":"paint_summary","n":10,"p50":5.000,"p95":10.000,"p99":10.000},
// each with its line feed.
std::string sample_line(std::string_view event, double ms, double at_s);
std::string summary_line(std::string_view event, const Percentiles& p);

// Milliseconds from `from` to `to`; 0 when the clock went backwards.
double ms_between(Clock::time_point from, Clock::time_point to);

inline constexpr double kSlowPaintMs = 8.0;
inline constexpr std::chrono::seconds kFrameWindow{5};

// The trace of one process (tests make their own on a file of theirs).
// Each series, the frame counter and the file have their own lock, and no
// path holds two of them at once.
class Trace {
 public:
  // Opens `file` for appending (created 0666 before the umask); none when
  // it cannot be opened.
  static std::unique_ptr<Trace> open(const std::filesystem::path& file, Clock::time_point now = Clock::now());
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // One sample line, handed to the system at once.
  void write_line(std::string_view event, double ms, Clock::time_point now = Clock::now());
  // Empties the series; when it held samples, logs and appends its
  // summary (reaching the file with the next flush).
  void summarise(std::string_view event, Series& series);

  // The end of one canvas paint that began at `began`, with the keystroke
  // moments whose output it shows.
  void canvas_painted(Clock::time_point began, std::span<const Clock::time_point> keystrokes,
                      Clock::time_point now = Clock::now());
  // One minimap preparation and paint.
  void minimap_painted(double ms) { minimap_.add(ms); }
  // The session's end: the paint and minimap summaries, the keystroke
  // summary (the series keeps its samples), then a flush.
  void finish();

  Series& keystrokes() { return keystrokes_; }
  Series& paints() { return paints_; }
  Series& minimap() { return minimap_; }

 private:
  Trace(int fd, Clock::time_point now);
  // Appends to the buffer; with `flush`, hands it to the system.
  void append(std::string_view line, bool flush);
  void flush_locked();

  Series keystrokes_;
  Series paints_;
  Series minimap_;
  std::mutex frames_mu_;
  std::uint64_t frames_ = 0;
  Clock::time_point since_;
  std::mutex file_mu_;
  int fd_ = -1;
  std::string buffer_;
  const Clock::time_point start_;
};

// Takes effect only before the first call of trace().
void configure(std::optional<std::filesystem::path> file);
// The process's trace; none when it is off. The first call opens the file.
Trace* trace();
inline bool on() { return trace() != nullptr; }
// The performance part of the session's end; nothing when the trace is off.
void finish();

// Times one canvas paint from its construction to its end; costs one check
// when the trace is off.
class PaintClock {
 public:
  explicit PaintClock(std::span<const Clock::time_point> keystrokes = {});
  ~PaintClock();
  PaintClock(const PaintClock&) = delete;
  PaintClock& operator=(const PaintClock&) = delete;

 private:
  Trace* trace_;
  std::span<const Clock::time_point> keystrokes_;
  Clock::time_point began_;
};

// Times one minimap paint, adding the preparation time measured before it.
class MinimapClock {
 public:
  explicit MinimapClock(double prepared_ms);
  ~MinimapClock();
  MinimapClock(const MinimapClock&) = delete;
  MinimapClock& operator=(const MinimapClock&) = delete;

 private:
  Trace* trace_;
  double prepared_ms_;
  Clock::time_point began_;
};

// A start moment for a measurement that only counts while the trace is on:
// none when it is off.
inline std::optional<Clock::time_point> stamp() {
  return on() ? std::optional(Clock::now()) : std::nullopt;
}
// Milliseconds since a stamp; 0 for none.
double since(std::optional<Clock::time_point> stamped);

}  // namespace korvale_desktop::desk::perf

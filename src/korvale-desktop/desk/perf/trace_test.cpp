/*
 * Checks the percentile ranks, the exact text of the lines and the order in which they reach the
 * file. The trace tests pass made-up moments counted from t0, so durations and at_s come out exact
 * without waiting. They read the file while the trace is still open, and so see only what has been
 * flushed.
 */
#include "korvale-desktop/desk/perf/trace.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support/test_support.h"

namespace korvale_desktop::desk::perf {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::istringstream in(test_support::read_text(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<double> one_to(int n) {
  std::vector<double> v;
  for (int i = n; i >= 1; --i) v.push_back(i);  // given unsorted
  return v;
}

TEST(PerfPercentiles, NearestRankOfTheSortedSamples) {
  struct Case {
    std::vector<double> samples;
    double p50, p95, p99;
  };
  // For {9, 2} the sorted samples are 2 and 9: p50 has rank ceil(1.0) = 1 and gives 2, while p95
  // has rank ceil(1.9) = 2 and gives 9.
  const std::vector<Case> cases = {
      {{7.5}, 7.5, 7.5, 7.5},
      {{9, 2}, 2, 9, 9},
      {one_to(10), 5, 10, 10},
      {one_to(100), 50, 95, 99},
  };
  for (const auto& c : cases) {
    const auto p = percentiles(c.samples);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->n, c.samples.size());
    EXPECT_EQ(p->p50, c.p50) << c.samples.size();
    EXPECT_EQ(p->p95, c.p95) << c.samples.size();
    EXPECT_EQ(p->p99, c.p99) << c.samples.size();
  }
  EXPECT_FALSE(percentiles({}));
}

TEST(PerfLines, KeysInOrderWithThreeDecimals) {
  EXPECT_EQ(sample_line("slow_paint", 12.3456, 3), "{\"event\":\"slow_paint\",\"ms\":12.346,\"at_s\":3.000}\n");
  EXPECT_EQ(summary_line("paint_summary", Percentiles{10, 5, 10, 10}),
            "{\"event\":\"paint_summary\",\"n\":10,\"p50\":5.000,\"p95\":10.000,\"p99\":10.000}\n");
}

TEST(PerfTrace, SlowPaintFromEightMilliseconds) {
  test_support::TempDir dir;
  const auto t0 = Clock::now();
  auto trace = Trace::open(dir / "trace.jsonl", t0);
  ASSERT_TRUE(trace);
  // 7.999 ms is just under kSlowPaintMs and writes nothing; the next paint, at exactly 8 ms, shows
  // that the limit itself counts as slow.
  trace->canvas_painted(t0, {}, t0 + 7999us);
  trace->canvas_painted(t0 + 1s, {}, t0 + 1s + 8ms);
  const auto lines = lines_of(dir / "trace.jsonl");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"event\":\"slow_paint\",\"ms\":8.000,\"at_s\":1.008}");
}

TEST(PerfTrace, EveryFiveSecondsTheRateThenTheSummaries) {
  test_support::TempDir dir;
  const auto t0 = Clock::now();
  auto trace = Trace::open(dir / "trace.jsonl", t0);
  ASSERT_TRUE(trace);
  // Twelve seconds of painting, one 1 ms paint every 100 ms; the minimap
  // painted alongside only in the first window.
  for (int i = 1; i <= 120; ++i) {
    const auto end = t0 + i * 100ms;
    // Comes before canvas_painted so that the 50th minimap sample is in its series when the paint
    // at 5.0 s closes the window and summarises it.
    if (i <= 50) trace->minimap_painted(0.5);
    trace->canvas_painted(end - 1ms, {}, end);
  }
  auto lines = lines_of(dir / "trace.jsonl");
  // The summaries ride on the next flush: the second window's rate line
  // brought the first window's out; its own wait for the end.
  ASSERT_EQ(lines.size(), 4u);
  // The rate travels in the field named ms: 50 paints in 5 s make 10.000.
  EXPECT_EQ(lines[0], "{\"event\":\"frames_per_s\",\"ms\":10.000,\"at_s\":5.000}");
  EXPECT_EQ(lines[1], "{\"event\":\"paint_summary\",\"n\":50,\"p50\":1.000,\"p95\":1.000,\"p99\":1.000}");
  EXPECT_EQ(lines[2], "{\"event\":\"minimap_summary\",\"n\":50,\"p50\":0.500,\"p95\":0.500,\"p99\":0.500}");
  EXPECT_EQ(lines[3], "{\"event\":\"frames_per_s\",\"ms\":10.000,\"at_s\":10.000}");
  trace->finish();
  lines = lines_of(dir / "trace.jsonl");
  ASSERT_EQ(lines.size(), 6u);  // then the last 20 paints; no minimap, no keystrokes
  // The second window's summary, still buffered until finish(). The minimap series was empty by
  // then, so it added no line.
  EXPECT_EQ(lines[4], "{\"event\":\"paint_summary\",\"n\":50,\"p50\":1.000,\"p95\":1.000,\"p99\":1.000}");
  EXPECT_EQ(lines[5], "{\"event\":\"paint_summary\",\"n\":20,\"p50\":1.000,\"p95\":1.000,\"p99\":1.000}");
}

TEST(PerfTrace, KeystrokesMeasuredToThePaintThatShowsThem) {
  test_support::TempDir dir;
  const auto t0 = Clock::now();
  auto trace = Trace::open(dir / "trace.jsonl", t0);
  ASSERT_TRUE(trace);
  const std::vector<Clock::time_point> keys = {t0 + 10ms, t0 + 30ms};
  // The paint lasts 1 ms, so no slow_paint line appears. Its end at 40 ms lies 30 ms and 10 ms
  // after the two keys, and both lines carry the same at_s.
  trace->canvas_painted(t0 + 39ms, keys, t0 + 40ms);
  trace->finish();
  // The first call emptied the paint series, so this one adds only the keystroke summary: two key
  // lines, one paint summary and two equal summaries make five.
  trace->finish();  // the keystroke series keeps its samples
  const auto lines = lines_of(dir / "trace.jsonl");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "{\"event\":\"key_to_paint\",\"ms\":30.000,\"at_s\":0.040}");
  EXPECT_EQ(lines[1], "{\"event\":\"key_to_paint\",\"ms\":10.000,\"at_s\":0.040}");
  EXPECT_EQ(lines[2], "{\"event\":\"paint_summary\",\"n\":1,\"p50\":1.000,\"p95\":1.000,\"p99\":1.000}");
  // The samples arrived as 30 then 10; sorted, rank 1 of two gives p50 = 10 and rank 2 gives the
  // others.
  EXPECT_EQ(lines[3], "{\"event\":\"summary\",\"n\":2,\"p50\":10.000,\"p95\":30.000,\"p99\":30.000}");
  EXPECT_EQ(lines[4], lines[3]);
}

TEST(PerfTrace, AFileInAMissingFolderLeavesTheTraceOff) {
  test_support::TempDir dir;
  // Opening may create the file but not its parent folder, so the call fails and yields null.
  EXPECT_FALSE(Trace::open(dir / "missing" / "trace.jsonl"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace korvale_desktop::desk::perf

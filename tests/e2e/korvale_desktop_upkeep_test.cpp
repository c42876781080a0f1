// The desktop's performance trace, end to end: with KORVALE_PERF_TRACE
// naming a file, a terminal that keeps printing for longer than one 5 s
// window of painting leaves the frame rate and the paint summary in it,
// each line a JSON object with its keys in their fixed order, with the
// minimap (always shown) summed up beside the paints, and typing into the
// terminal leaves its keystroke-to-paint samples.
#include <regex>
#include <sstream>

#include "desktop_canvas.h"

namespace {

using namespace desktop_e2e;

class DesktopUpkeep : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::error_code ec;
    fs::copy("/etc/skel", home(), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    extra_env_ = {"KORVALE_SHELL=/bin/bash", "KORVALE_PERF_TRACE=" + trace_file().string()};
  }
  fs::path trace_file() const { return traces_.path() / "perf.jsonl"; }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(test_support::read_text(trace_file()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool has_event(std::string_view event) const {
    const std::string mark = "{\"event\":\"" + std::string(event) + "\",";
    return std::ranges::any_of(lines(), [&](const std::string& line) { return line.starts_with(mark); });
  }

  test_support::TempDir traces_;
};

TEST_F(DesktopUpkeep, APrintingTerminalLeavesTheFrameRatePaintAndMinimapSummariesInTheTrace) {
  std::optional<RunningTerminal> running;
  write_settings(state(), R"({"minimap":"on"})");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_NO_FATAL_FAILURE(add_running_terminal(60, 60, running));
  ASSERT_NO_FATAL_FAILURE(enter(running->doc, running->node));
  // Twelve seconds of output, a line every tenth of a second.
  x_->type("for i in $(seq 120); do echo line $i; sleep 0.1; done; echo fin''ished\n");
  ASSERT_TRUE(host().wait_output(running->id, "finished", 90s)) << host().output(running->id);
  ASSERT_TRUE(test_support::wait_until(
      [&] { return has_event("frames_per_s") && has_event("paint_summary") && has_event("minimap_summary"); }, 30s))
      << test_support::read_text(trace_file());
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "perf-trace.ppm");

  const std::regex sample(R"(\{"event":"[a-z_]+","ms":[0-9]+\.[0-9]{3},"at_s":[0-9]+\.[0-9]{3}\})");
  const std::regex summary(
      R"(\{"event":"[a-z_]+","n":[0-9]+,"p50":[0-9]+\.[0-9]{3},"p95":[0-9]+\.[0-9]{3},"p99":[0-9]+\.[0-9]{3}\})");
  size_t rates = 0;
  for (const std::string& line : lines()) {
    const bool is_summary = line.find("\"n\":") != std::string::npos;
    EXPECT_TRUE(std::regex_match(line, is_summary ? summary : sample)) << line;
    if (line.starts_with("{\"event\":\"frames_per_s\",")) ++rates;
  }
  EXPECT_GE(rates, 1u);
  // The command typed was shown by a paint: its latency is in the trace.
  EXPECT_TRUE(has_event("key_to_paint")) << test_support::read_text(trace_file());

  // The session's end writes what the last window held and the keystroke
  // summary.
  stop_desktop();
  EXPECT_TRUE(has_event("summary")) << test_support::read_text(trace_file());
}

}  // namespace

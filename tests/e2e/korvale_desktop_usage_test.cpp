// Usage statistics as a user turns them on: the desktop runs under Xvfb with
// statistics on in its settings.json, its own korvaled reads Claude Code
// transcripts from the test's home, and the desktop's worker pulls the
// spooled calls into stats.sqlite, attributed to a day and priced. A
// SIGKILL of the desktop while it pulls loses nothing the host was told is
// stored, and after a restart every spooled call is stored exactly once.
// The statistics sheet, opened from the command palette, exports the
// stored calls into a folder a stand-in folder picker names, and the audit
// log records it.
#include <signal.h>

#include <fmt/chrono.h>

#include "desktop_canvas.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/collect/consumers.h"

namespace {

using namespace desktop_e2e;

// The calls of one Claude Code session, as its transcript holds them.
constexpr std::string_view kSession = "sess-e2e";

class DesktopUsage : public DesktopCanvas {
 protected:
  void SetUp() override {
    DesktopCanvas::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(state());
    std::ofstream(state() / "settings.json") << R"({"usage_stats": {"enabled": true}})";
    // The service reads transcripts ten times a second instead of every few
    // seconds; the folders the agents are told to use would win over the home.
    extra_env_ = {"KORVALE_USAGE_SCAN_MS=100", "KORVALE_USAGE_HOME=" + home().string(), "CLAUDE_CONFIG_DIR=",
                  "KORVALE_NO_USAGE="};
  }

  fs::path transcript() const { return home() / ".claude" / "projects" / "-work-p" / (std::string(kSession) + ".jsonl"); }
  fs::path store() const { return state() / "usage-stats" / "stats.sqlite"; }

  // Appends `count` finished model calls numbered from `first`, stamped a
  // few seconds ahead so that the collection that began just before covers
  // them.
  void append_calls(int first, int count) {
    fs::create_directories(transcript().parent_path());
    const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 3s;
    std::ofstream out(transcript(), std::ios::app);
    for (int n = first; n < first + count; ++n) {
      out << fmt::format(
                 R"({{"type":"assistant","sessionId":"{}","requestId":"req_{}","uuid":"u-{}",)"
                 R"("timestamp":"{:%Y-%m-%dT%H:%M:%S}Z","cwd":"/work/p","version":"2.1.0",)"
                 R"("message":{{"id":"msg_{}","model":"claude-opus-5","stop_reason":"end_turn",)"
                 R"("usage":{{"input_tokens":1000,"output_tokens":200}}}}}})",
                 kSession, n, n, at, n)
          << '\n';
    }
  }

  // The desktop's place with its korvaled: how far the host was told the
  // desktop has stored.
  std::optional<uint64_t> acked_seq() const {
    const std::string id = test_support::read_text(state() / "desktop-id");
    auto consumers =
        usage_stats::collect::decode_consumers(test_support::read_text(state() / "usage-stats" / "consumers.json"));
    if (!consumers || !consumers->consumers.contains(id)) return std::nullopt;
    return consumers->consumers.at(id).acked_seq;
  }

  // One number the store answers; none while it has no such table yet.
  std::optional<int64_t> count(const std::string& sql) const {
    std::error_code ec;
    if (!fs::exists(store(), ec)) return std::nullopt;
    auto conn = usage_db::sqlite::Connection::open(store());
    if (!conn) return std::nullopt;
    auto st = conn->prepare(sql);
    if (!st) return std::nullopt;
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    return st->int64(0);
  }
  int64_t calls() const { return count("SELECT count(*) FROM calls").value_or(0); }

  bool collecting() const { return acked_seq().has_value(); }

  // Chooses a command of the palette by its title.
  void choose(std::string_view title) {
    const ScreenPoint empty = area_point(700, 420);
    x_->click(empty.x, empty.y);  // the canvas takes the keyboard
    x_->key(XK_k, {XK_Control_L});
    settled();
    x_->type(std::string(title));
    settled();
    x_->key(XK_Return);
  }
};

// The statistics sheet's panel on the screen: 1040 pixels wide (at most 96%
// of the window), centred in the window; its left padding is one colour from
// its top edge to its bottom edge, and the window's middle row crosses it.
struct Panel {
  int left = 0;
  int top = 0;
  int right = 0;
};
std::optional<Panel> find_panel(const e2e::Shot& s) {
  const int width = std::min(1040, static_cast<int>(s.width * 0.96f));
  Panel p;
  p.left = (s.width - width) / 2;
  p.right = p.left + width;
  const int x = p.left + 16;
  const int mid = s.height / 2;
  const uint32_t padding = s.at(x, mid);
  int y = mid;
  while (y > 0 && s.at(x, y - 1) == padding) --y;
  if (mid - y < 100) return std::nullopt;
  p.top = y - 1;  // the border row
  return p;
}

// Where the header's controls are, from the panel's top-left or top-right
// corner, worked out from the header's sizes (padding, the title's and the
// basis note's lines, the gaps, half the controls' height, the buttons'
// widths): the sheet lays them out the same in every window at least 1084
// pixels wide, with the fonts it carries. Not yet checked against a run,
// hence the test below is off until it is.
constexpr int kControlsY = 32 + 23 + 8 + 17 + 8 + 16;
constexpr int kAllProjectsFromLeft = 32 + 150;
constexpr int kExportFromRight = 32 + 60 + 8 + 40;

TEST_F(DesktopUsage, CallsReachTheStoreWithTheirDayAndPrice) {
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return collecting(); }, 120s))
      << "the desktop never told its korvaled to collect";
  append_calls(1, 3);
  ASSERT_TRUE(test_support::wait_until([&] { return calls() == 3; }, 120s)) << calls() << " calls stored";

  EXPECT_EQ(count("SELECT count(*) FROM calls WHERE day = strftime('%Y-%m-%d', at_ms / 1000, 'unixepoch', "
                  "'localtime')"),
            3);
  // Priced once derived: the worker derives on its own schedule.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return count("SELECT count(*) FROM calls WHERE cost_usd > 0 AND price_version IS NOT NULL") == 3; },
      120s))
      << "the calls were not priced";
  EXPECT_EQ(count("SELECT count(*) FROM calls WHERE session = 'sess-e2e' AND agent = 'claude-code' AND "
                  "model = 'claude-opus-5' AND input = 1000 AND output = 200"),
            3);
  // The host is told only what was stored.
  ASSERT_TRUE(test_support::wait_until([&] { return acked_seq().value_or(0) >= 3; }, 60s));
  EXPECT_EQ(count("SELECT value FROM meta WHERE key = 'schema_version'"), 3);
}

TEST_F(DesktopUsage, AKillMidPullLosesNothingAcknowledgedAndARestartStoresEveryCallOnce) {
  constexpr int kCalls = 4000;
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return collecting(); }, 120s))
      << "the desktop never told its korvaled to collect";
  append_calls(1, kCalls);

  // Killed as soon as the first batches are in: most of the spool is
  // still to come, and a pull may be half done.
  ASSERT_TRUE(test_support::wait_until([&] { return calls() > 0; }, 120s, 5ms)) << "nothing was stored";
  ASSERT_EQ(::kill(desktop_.pid(), SIGKILL), 0);
  ASSERT_TRUE(desktop_.wait_exit(30s));
  window_ = 0;

  // Every fact the host was told is stored is in the file: the store's
  // cursor for the host is at least the acknowledged place.
  const auto acked = acked_seq();
  ASSERT_TRUE(acked);
  const auto cursor = count("SELECT max(last_seq) FROM hosts");
  ASSERT_TRUE(cursor);
  EXPECT_GE(*cursor, static_cast<int64_t>(*acked));
  const int64_t before_restart = calls();
  EXPECT_GT(before_restart, 0);

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return calls() >= kCalls; }, 240s)) << calls() << " calls stored";
  // A little longer: anything pulled twice would show now.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(calls(), kCalls);
  EXPECT_EQ(count("SELECT count(DISTINCT key) FROM calls"), kCalls);
  EXPECT_EQ(count(fmt::format("SELECT count(*) FROM calls WHERE key IN ('cc:msg_1:req_1', 'cc:msg_{0}:req_{0}')",
                              kCalls)),
            2);
}

TEST_F(DesktopUsage, DISABLED_TheStatisticsSheetExportsEveryStoredCallAndTheAuditLogSaysSo) {
  // The folder picker: a stand-in zenity that names the test's folder.
  const fs::path bin = dir_.path() / "bin";
  const fs::path picked = dir_.path() / "exports";
  fs::create_directories(bin);
  fs::create_directories(picked);
  test_support::write_file(bin / "zenity", fmt::format("#!/bin/sh\necho '{}'\n", picked.string()));
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  extra_env_.push_back("PATH=" + bin.string() + ":/usr/bin:/bin");

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return collecting(); }, 120s))
      << "the desktop never told its korvaled to collect";
  append_calls(1, 3);
  ASSERT_TRUE(test_support::wait_until([&] { return calls() == 3; }, 120s)) << calls() << " calls stored";

  choose("Usage statistics");
  std::optional<Panel> panel;
  ASSERT_TRUE(test_support::wait_until([&] { return (panel = find_panel(settled())).has_value(); }, 60s))
      << "no statistics sheet on the screen";
  // The calls name no project of the desktop: all projects hold them.
  const auto [wx, wy] = x_->origin(window_);
  x_->click(wx + panel->left + kAllProjectsFromLeft, wy + panel->top + kControlsY);
  settled();
  x_->click(wx + panel->right - kExportFromRight, wy + panel->top + kControlsY);

  fs::path folder;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(picked, ec)) {
          if (fs::exists(entry.path() / "stats.json")) folder = entry.path();
        }
        return !folder.empty();
      },
      120s))
      << "nothing exported into " << picked;
  EXPECT_TRUE(folder.filename().string().starts_with("korvale-usage-statistics-")) << folder;
  for (const char* file : {"calls.csv", "tasks.csv", "layers.csv", "daily.csv", "stats.json"}) {
    EXPECT_TRUE(fs::exists(folder / file)) << file;
  }
  // Every stored call is a line of calls.csv after its header.
  const std::string csv = test_support::read_text(folder / "calls.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), calls() + 1) << csv;
  for (int n = 1; n <= 3; ++n) EXPECT_NE(csv.find(fmt::format("msg_{}", n)), std::string::npos) << csv;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(state() / "audit" / "audit.jsonl").find(R"("kind":"usage_stats_exported")") !=
               std::string::npos;
      },
      30s))
      << test_support::read_text(state() / "audit" / "audit.jsonl");
}

}  // namespace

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

#include <ctime>

#include <fmt/chrono.h>

// Before the X headers, whose macros (Status) clash with the facts' names.
#include "usage_db/db.h"
#include "usage_db/sqlite/connection.h"
#include "usage_db/testing/store.h"

#include "desktop_canvas.h"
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

  // A store made before the desktop starts, with statistics on since two
  // days ago and `n` calls of yesterday by an agent of a Korvale terminal.
  // The transcript's calls come from no Korvale terminal: they count only
  // as usage outside Korvale, and a report of them alone is empty.
  void seed_terminal_calls(int n) const {
    fs::create_directories(store().parent_path());
    const auto local_day = usage_db::testing::local_day;
    auto db = usage_db::Db::open(store(), local_day);
    ASSERT_TRUE(db) << db.error().text();
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    constexpr int64_t kDay = 86'400'000;
    namespace t = usage_db::testing;
    ASSERT_TRUE(db->enable(now - 2 * kDay));
    std::vector<usage_stats::facts::Fact> facts{t::peer("proj:c:1", now - 2 * kDay),
                                                t::binding("proj:c:1", "s1", now - 2 * kDay)};
    for (int i = 0; i < n; ++i) facts.push_back(t::call(fmt::format("seeded-{}", i), now - kDay + i));
    ASSERT_TRUE(db->ingest_deferred("seeding-host", "sp1", t::lines(std::move(facts)), now));
    ASSERT_TRUE(db->derive());
  }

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
  EXPECT_EQ(count("SELECT value FROM meta WHERE key = 'schema_version'"), 4);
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

TEST_F(DesktopUsage, TheStatisticsSheetExportsEveryStoredCallAndTheAuditLogSaysSo) {
  // The folder picker: a stand-in zenity that names the test's folder.
  const fs::path bin = dir_.path() / "bin";
  const fs::path picked = dir_.path() / "exports";
  fs::create_directories(bin);
  fs::create_directories(picked);
  test_support::write_file(bin / "zenity", fmt::format("#!/bin/sh\necho '{}'\n", picked.string()));
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  extra_env_.push_back("PATH=" + bin.string() + ":/usr/bin:/bin");

  ASSERT_NO_FATAL_FAILURE(seed_terminal_calls(2));
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return collecting(); }, 120s))
      << "the desktop never told its korvaled to collect";
  append_calls(1, 3);
  ASSERT_TRUE(test_support::wait_until([&] { return calls() == 5; }, 120s)) << calls() << " calls stored";

  const e2e::Shot before = settled();
  choose("Usage statistics");
  ASSERT_TRUE(test_support::wait_until([&] { return changed(before, settled()).has_value(); }, 60s))
      << "no statistics sheet on the screen";
  // The seeded calls name no project of the desktop: all projects hold them. From
  // the opened sheet two Tabs reach "All projects"; once its report is in,
  // the four ranges and then the export (the headless sheet test keeps
  // this order), each clicked with Space.
  for (int i = 0; i < 2; ++i) x_->key(XK_Tab);
  const e2e::Shot one_project = settled();
  x_->key(XK_space);
  // The report is read on the worker: its tiles and tabs make the sheet far
  // taller than "Nothing counted yet" or "Reading statistics…" does.
  ASSERT_TRUE(test_support::wait_until([&] { return taller_than(changed(one_project, settled()), 200); }, 60s))
      << "no report drawn for all projects";
  for (int i = 0; i < 5; ++i) x_->key(XK_Tab);
  x_->key(XK_space);
  if (const char* keep = std::getenv("KORVALE_E2E_SHOTS")) write_ppm(settled(), fs::path(keep) / "stats-export.ppm");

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
  EXPECT_NE(csv.find("seeded-1"), std::string::npos) << csv;
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        return test_support::read_text(state() / "audit" / "audit.jsonl").find(R"("kind":"usage_stats_exported")") !=
               std::string::npos;
      },
      30s))
      << test_support::read_text(state() / "audit" / "audit.jsonl");
}

}  // namespace

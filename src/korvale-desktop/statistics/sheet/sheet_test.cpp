// The statistics sheet in a headless window. Most tests run it over a real
// statistics worker and a store seeded through ingest; where an order of
// answers the real worker never gives is needed (a late answer, a name
// taken between the naming and the writing), a thread of the test takes
// the worker's place on the same command channel.
#include "korvale-desktop/statistics/sheet/sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "korvale-desktop/statistics/worker/days.h"
#include "layers/testing/test_repository.h"
#include "platform/gui/testing/testing.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "usage_db/testing/store.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace cmd = worker::cmd;
using gui::testing::TestApp;
using gui::testing::TestWindow;
using namespace std::chrono_literals;

// A day in milliseconds, the unit of every time in these tests: thirty of them make 2'592'000'000.
constexpr std::int64_t kDay = 86'400'000;
using worker::ReportAnswer;

// Every date the sheet and the worker see is in UTC.
const bool kUtc = [] { return setenv("TZ", "UTC", 1) == 0; }();

// Gives today's date in the form the export folders carry. The text takes ten characters and a
// terminator, so it fits the 16 bytes.
std::string today_utc() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// A statistics store in the folder a worker keeps it in: two projects, a
// layer, and calls of 2 and 20 days ago in a Billing terminal's session and
// of 3 days ago in an Other one's (a call of no terminal would count only
// as outside the shares).
struct Seeded {
  test_support::TempDir dir;
  // Read once, so that every seeded time is an offset from the same instant and the ages of the
  // calls are exact relative to each other.
  std::int64_t now = worker::now_ms();

  // Without a store the folder stays empty, which is how a test gets a worker that has nothing to
  // read or export.
  explicit Seeded(bool with_store = true) {
    if (!with_store) return;
    std::filesystem::create_directories(dir.path() / "usage-stats");
    // The day boundaries come from the same local_days() that RealWorker passes to its worker, so
    // store and worker cut days alike.
    auto db = usage_db::Db::open(dir.path() / "usage-stats" / "stats.sqlite", worker::local_days());
    EXPECT_TRUE(db) << (db ? "" : db.error().text());
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed open
    // is recorded by the EXPECT above and the seeding stops before db is dereferenced.
    if (!db) return;
    // Collection starts 40 days back, before the terminals of day 30 and before the oldest call of
    // day 20.
    EXPECT_TRUE(db->enable(now - 40 * kDay));
    // The space and parentheses in the name are deliberate test matter: the export test checks
    // what becomes of them in a folder name.
    EXPECT_TRUE(db->add_project_root({"billing", "/src/billing", std::nullopt}, "Billing API (beta)"));
    EXPECT_TRUE(db->add_project_root({"other", "/src/other", std::nullopt}, "Other"));
    namespace t = usage_db::testing;
    const std::int64_t start = now - 30 * kDay;
    // The peers and session bindings carry an earlier time than the calls that rely on them. Each
    // call counts 110 tokens, so the tests expect 220 for Billing's two and 330 for all three.
    EXPECT_TRUE(db->ingest_deferred(
        "host-1", "sp1",
        t::lines({t::peer("billing:c:1", start), t::binding("billing:c:1", "s1", start), t::peer("other:c:2", start),
                  t::binding("other:c:2", "s2", start), t::call("b1", now - 2 * kDay),
                  t::call("b2", now - 20 * kDay),
                  t::call("o1", now - 3 * kDay, 10, usage::Agent::ClaudeCode, "s2")}),
        now));
    EXPECT_TRUE(db->upsert_layer(usage_db::Layer{.project_id = "billing", .layer_id = "feature-x", .kind = "base",
                                                 .name = "Feature X", .created_ms = now - 5 * kDay}));
    EXPECT_TRUE(db->derive());
  }
};

// The real worker over the seeded folder, on a cell of this test; dropping
// the cell ends it.
struct RealWorker {
  // The members are built before this body runs, so the worker is given a finished service.
  // Passing false for enabled runs it with collection off.
  explicit RealWorker(const std::filesystem::path& state, bool enabled = true) {
    worker::spawn({.state_dir = state,
                        .consumer_id = "desktop-test",
                        .settings = {.enabled = enabled},
                        .days = worker::local_days()},
                       service);
  }
  // Must be declared before the cell, which is initialised from it.
  worker::Service service;
  WorkerCell cell{service};
};

// A thread of the test in the worker's place: each command goes to
// `answer` on that thread.
struct StandIn {
  // The thread starts in the body, once the channel, service and cell exist. It captures this and
  // reads the channel through it, so the object must stay where it was built.
  explicit StandIn(std::function<void(worker::Cmd&)> answer) {
    service.set(channel);
    thread = std::thread([this, answer = std::move(answer)] {
      while (auto c = channel->recv()) answer(*c);
    });
  }
  // Closing the channel makes recv() come back empty, which ends the loop. The join must follow,
  // because destroying a std::thread that is still joinable terminates the program.
  ~StandIn() {
    channel->close();
    thread.join();
  }
  sys::ChannelPtr<worker::Cmd> channel = sys::make_channel<worker::Cmd>();
  worker::Service service;
  WorkerCell cell{service};
  std::thread thread;
};

// A stand-in that answers every report with `report` and counts commands.
struct Answering : StandIn {
  // The function is called anew for each report request, so a test can change the variable its
  // lambda captured and have the next click fetch the changed report.
  explicit Answering(std::function<ReportAnswer()> report)
      : StandIn([this, report = std::move(report)](worker::Cmd& c) {
          // Counted before the type is looked at, so commands other than report requests are
          // counted as well.
          ++commands;
          if (auto* r = std::get_if<cmd::Report>(&c)) (void)r->reply.send(report());
        }) {}
  std::atomic<int> commands{0};
};

// The root view of the test window. It holds nothing but the sheet, so what a test finds in the
// window was drawn by the sheet.
struct Host {
  explicit Host(gui::Cx<Host>& cx) : sheet(cx.create<StatsSheet>(ui_tokens::Palette::dark())) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<StatsSheet> sheet;
};

class StatsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kUtc);
    ui_kit::icon::Assets::install(t.app());
    ui_kit::primitives::bind_keys(t.app(), "StatsSheet");
    host = t.app().create<Host>();
    // The width matters: the panel's expected 1152 pixels are 96% of these 1200.
    w.emplace(t.open_window({1200, 900}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
    with([this](StatsSheet& s, auto&) {
      // Reads the fixture's flag at each call, so a test switches collection on or off by
      // assigning it, without touching the sheet.
      s.statistics_on = [this] { return on; };
      // Kept as JSON text, so that a test compares the whole recorded action, including which keys
      // are absent.
      s.audit = [this](audit::Action a) { audited.push_back(a.to_json()); };
    });
  }
  void TearDown() override {
    // The worker cells go with the test: the sheet forgets them first.
    with([](StatsSheet& s, auto&) { s.worker_cell = nullptr; });
  }

  gui::Handle<StatsSheet> handle() { return host.read(t.app()).sheet; }
  // Looks the sheet up afresh on each call, so the tests see its current state after every update.
  const StatsSheet& sheet() { return handle().read(t.app()); }
  // Changes the sheet and then runs the app until it is idle, so the worker's answer has been
  // applied on return. A test that needs the state between a request and its answer calls
  // handle().update itself.
  template <typename Fn>
  void with(Fn fn) {
    handle().update(t.app(), [&](StatsSheet& s, StatsSheet::Cx& cx) { fn(s, cx); });
    t.run_until_parked();
  }
  // The sheet keeps only a pointer, so the cell has to live for as long as the sheet may use it.
  void use(const WorkerCell& cell) {
    with([&](StatsSheet& s, auto&) { s.worker_cell = &cell; });
  }
  void open(std::optional<Project> project) {
    with([&](StatsSheet& s, auto& cx) { s.open(project, cx); });
  }
  static Project billing() { return {"billing", "Billing API (beta)"}; }
  // A missing node gives a text no expected name matches, so the comparison fails with a readable
  // message instead of dereferencing an empty optional.
  std::string name_of(std::string_view id) {
    auto node = w->find(fmt::format("#{}", id));
    return node ? node->name : std::string("(absent)");
  }
  bool shows(std::string_view id) { return w->find(fmt::format("#{}", id)).has_value(); }
  // "Exported {n} rows to {folder}." with some n.
  bool exported_to(const std::filesystem::path& folder) {
    // Only the beginning and the end are compared, because the row count between them depends on
    // the seeded store.
    const std::string m = name_of("stats-message");
    return m.starts_with("Exported ") && m.ends_with(fmt::format(" rows to {}.", folder.string()));
  }
  // A disabled button has no click handler: the click asks for no folder.
  bool export_enabled() {
    // This is not a mere query: when the button is enabled, the click really asks for a folder and
    // leaves a prompt behind, which a test that counts prompts has to clear.
    const std::size_t before = t.platform().prompts.size();
    w->click("#stats-export");
    return t.platform().prompts.size() > before;
  }
  // Gives 0 both without a report and for a report without tokens, so tests that must tell these
  // apart check state() too.
  std::uint64_t tokens() {
    const Report* r = ready(sheet().loaded);
    return r ? r->total.tokens() : 0;
  }
  // Turns the variant into text, so that one comparison covers the alternative and, for a failure,
  // its error. The four branches match the four alternatives of Loaded; a fifth would need its
  // own.
  std::string state() {
    return std::visit(
        [](const auto& l) -> std::string {
          using L = std::decay_t<decltype(l)>;
          if constexpr (std::is_same_v<L, loaded::Loading>) return "loading";
          if constexpr (std::is_same_v<L, loaded::Nothing>) return "nothing";
          if constexpr (std::is_same_v<L, loaded::Ready>) return "ready";
          if constexpr (std::is_same_v<L, loaded::Failed>) return "failed: " + l.error;
        },
        sheet().loaded);
  }

  // Declared first and so destroyed last: the handles and the window below belong to this app.
  TestApp t;
  gui::Handle<Host> host;
  // Optional because the window can be opened only in SetUp, after the host view exists.
  std::optional<TestWindow> w;
  bool on = true;
  std::vector<std::string> audited;
};

TEST_F(StatsSheetTest, DrawsNothingUntilOpenedThenItsHeaderOverTheReport) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  // The host has already rendered the sheet by now, so this checks that a closed sheet draws
  // nothing, not that it was never asked to draw.
  EXPECT_FALSE(shows("stats-sheet"));
  open(billing());
  ASSERT_EQ(state(), "ready");
  EXPECT_EQ(name_of("stats-sheet"), "Usage statistics");
  EXPECT_EQ(name_of("stats-title"), "Usage statistics");
  EXPECT_EQ(name_of("stats-basis"), "Costs are at API list prices, which may not be what you pay.");
  EXPECT_EQ(name_of("stats-scope-0"), "Billing API (beta)");
  EXPECT_EQ(name_of("stats-scope-1"), "All projects");
  EXPECT_EQ(name_of("stats-range-1"), "30 days");
  // Nothing has chosen a range yet: index 1 is the sheet's default of 30 days.
  EXPECT_TRUE(w->find("#stats-range-1")->access.selected.value_or(false));
  EXPECT_FALSE(shows("stats-message"));
  EXPECT_TRUE(shows("stats-tabs"));
  const auto panel = w->find("#stats-sheet");
  EXPECT_EQ(panel->bounds.size.width, 1152) << "1240 wide, held to 96% of the window's 1200";
  // Opening moves the keyboard focus into the panel; the Tab and Escape tests rely on that.
  EXPECT_TRUE(w->window().contains_focused(panel->focus));
  // The current project over 30 days: its calls of 2 and 20 days ago.
  EXPECT_EQ(tokens(), 220u);
  EXPECT_TRUE(name_of("stats-tile-tokens").starts_with("Tokens: 220,")) << name_of("stats-tile-tokens");
}

TEST_F(StatsSheetTest, WithoutAProjectTheScopeIsAllProjectsAndCannotChange) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  open(std::nullopt);
  // With no project to name, the first choice falls back to a general label.
  EXPECT_EQ(name_of("stats-scope-0"), "This project");
  EXPECT_TRUE(w->find("#stats-scope-1")->access.selected.value_or(false));
  EXPECT_TRUE(sheet().all_projects);
  // The click must leave the scope alone, as there is no project to narrow to. The 330 tokens are
  // still all three calls.
  w->click("#stats-scope-0");
  EXPECT_TRUE(sheet().all_projects);
  EXPECT_EQ(tokens(), 330u);
}

TEST_F(StatsSheetTest, ScopeAndRangeAskAgainAndOnlyTheScopeForgetsTheChosenRows) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  open(billing());
  // Set directly rather than by clicking rows: only whether the choices survive matters, so the
  // task need not exist.
  with([](StatsSheet& s, auto&) {
    s.chosen_layer = "feature-x";
    s.chosen_task = "t1";
  });
  struct Step {
    const char* click;
    std::uint64_t tokens;
    bool chosen_kept;
  };
  // Each step builds on the one before, starting from Billing over 30 days. Seven days leave only
  // the call of day 2 (110), all time has both (220), all projects add the other one (330), seven
  // days of those drop day 20 (220), and going back to Billing leaves 110. The chosen rows are
  // lost at the first scope change and nothing sets them again.
  for (const Step& step : {Step{"#stats-range-0", 110, true}, Step{"#stats-range-3", 220, true},
                           Step{"#stats-scope-1", 330, false}, Step{"#stats-range-0", 220, false},
                           Step{"#stats-scope-0", 110, false}}) {
    w->click(step.click);
    EXPECT_EQ(state(), "ready") << step.click;
    EXPECT_EQ(tokens(), step.tokens) << step.click;
    EXPECT_EQ(sheet().chosen_layer.has_value(), step.chosen_kept) << step.click;
  }
  // A new open keeps the range and goes back to the Summary tab.
  with([](StatsSheet& s, auto&) { s.tab = Tab::Trend; });
  open(billing());
  // Seven days is what the last range click above chose, not the default, so this shows that the
  // range was kept.
  EXPECT_EQ(sheet().range, RangeChoice::Last7Days);
  EXPECT_EQ(sheet().tab, Tab::Summary);
}

// The desktop's end-to-end test reaches the export from the keyboard: two
// Tabs after opening reach "All projects", Space chooses it, and once its
// report is in, five more Tabs (the four ranges, then it) reach the export.
TEST_F(StatsSheetTest, TheKeyboardReachesAllProjectsAndThenTheExport) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  open(billing());
  auto focused = [&](std::string_view id) {
    auto node = w->find(fmt::format("#{}", id));
    return node && node->focused;
  };
  w->key("tab");
  w->key("tab");
  EXPECT_TRUE(focused("stats-scope-1"));
  w->key("space");
  // Lets the new scope's report arrive before the Tabs go on to the export button.
  t.run_until_parked();
  EXPECT_TRUE(sheet().all_projects);
  EXPECT_EQ(tokens(), 330u);
  for (int i = 0; i < 5; ++i) w->key("tab");
  EXPECT_TRUE(focused("stats-export"));
  // Moving the focus onto the button must not press it; only the Space below may ask for a folder.
  EXPECT_TRUE(t.platform().prompts.empty());
  w->key("space");
  EXPECT_EQ(t.platform().prompts.size(), 1u);
}

TEST_F(StatsSheetTest, TheRangeAsksAFixedSpanBackFromNow) {
  struct Asked {
    std::optional<std::string> project;
    std::int64_t from_ms;
    std::int64_t to_ms;
  };
  std::vector<Asked> asked;
  std::mutex mutex;
  StandIn stand_in([&](worker::Cmd& c) {
    if (auto* r = std::get_if<cmd::Report>(&c)) {
      std::lock_guard lock(mutex);
      asked.push_back({r->project, r->from_ms, r->to_ms});
      (void)r->reply.send(std::optional<Report>());
    }
  });
  use(stand_in.cell);
  open(billing());
  w->click("#stats-range-0");
  w->click("#stats-range-3");
  w->click("#stats-scope-1");
  std::lock_guard lock(mutex);
  // One request each for the open, the two ranges and the scope. The indexes below depend on that
  // order.
  ASSERT_EQ(asked.size(), 4u);
  // Thirty times 86'400'000 exactly: the start is counted back from now and not moved to the
  // beginning of a day. Seven days give 604'800'000 in the same way.
  EXPECT_EQ(asked[0].to_ms - asked[0].from_ms, 2'592'000'000);
  EXPECT_EQ(asked[0].project, "billing");
  EXPECT_EQ(asked[1].to_ms - asked[1].from_ms, 604'800'000);
  // All time has no span to subtract and starts at 0.
  EXPECT_EQ(asked[2].from_ms, 0);
  EXPECT_EQ(asked[3].project, std::nullopt);
}

TEST_F(StatsSheetTest, AShownReportStaysWhileTheNextIsReadAndOtherStatesShowReading) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  open(billing());
  ASSERT_EQ(state(), "ready");
  const Report* before = ready(sheet().loaded);
  // Updates the sheet directly, without running the app until idle, so that the next line sees the
  // time between the request and its answer.
  handle().update(t.app(), [](StatsSheet& s, auto& cx) { s.choose_range(0, cx); });
  // Compares addresses: the very same report must still be held, not an equal one read again.
  EXPECT_EQ(ready(sheet().loaded), before);
  t.run_until_parked();
  EXPECT_EQ(tokens(), 110u);

  // Puts the sheet into a state without a report. From there a new request has nothing to keep on
  // show and must go to loading.
  with([](StatsSheet& s, auto&) { s.loaded = loaded::Failed{"x"}; });
  handle().update(t.app(), [](StatsSheet& s, auto& cx) { s.choose_range(1, cx); });
  EXPECT_EQ(state(), "loading");
  t.run_until_parked();
  EXPECT_EQ(state(), "ready");
}

TEST_F(StatsSheetTest, OnlyTheNewestRequestsAnswerIsShown) {
  // The first answer comes after the second: it must not replace it.
  std::vector<cmd::Report> held;
  StandIn stand_in([&](worker::Cmd& c) {
    auto* r = std::get_if<cmd::Report>(&c);
    if (!r) return;
    // The reply is moved out of the command, which ends with this call, so that it can still be
    // answered later.
    held.push_back(cmd::Report{r->project, r->from_ms, r->to_ms, std::move(r->reply)});
    // Nothing is answered until both requests are in. Then the second gets its answer first and
    // the first one last.
    if (held.size() < 2) return;
    Report newest;
    newest.total.input = 2;
    (void)held[1].reply.send(std::optional<Report>(newest));
    Report late;
    late.total.input = 1;
    (void)held[0].reply.send(std::optional<Report>(late));
  });
  use(stand_in.cell);
  std::vector<std::uint64_t> shown;
  // Records the report at every change of the sheet, so that even a late answer shown for a moment
  // and then replaced would be noticed.
  auto watch = t.app().observe_raw(handle().id(), [&](gui::App& app) {
    const Report* r = ready(handle().read(app).loaded);
    if (r) shown.push_back(r->total.input);
  });
  // Both requests are made within one update, so no answer can be applied between them.
  handle().update(t.app(), [](StatsSheet& s, auto& cx) {
    s.open(std::nullopt, cx);
    s.choose_range(0, cx);
  });
  t.run_until_parked();
  EXPECT_EQ(tokens(), 2u);
  // The late report has an input of 1, so a single 1 in the list would mean that an outdated
  // answer was shown.
  for (std::uint64_t input : shown) EXPECT_EQ(input, 2u);
}

TEST_F(StatsSheetTest, WhatTheWorkerAnswersBecomesTheSheetsState) {
  struct Case {
    const char* name;
    std::function<void(cmd::Report&)> answer;
    const char* state;
    const char* shown_id;
    const char* shown;
  };
  // In the last case the reply is never sent and goes away with its command; the sheet has to turn
  // that into a failure text of its own.
  const Case cases[] = {
      {"no report", [](cmd::Report& r) { (void)r.reply.send(std::optional<Report>()); }, "nothing", "stats-empty",
       "Nothing counted yet. Statistics start from when you turned them on."},
      {"an error", [](cmd::Report& r) { (void)r.reply.send(std::unexpected(worker::WorkerError{sys::Error::other("disk on fire")})); },
       "failed: disk on fire", "stats-error", "Statistics could not be read: disk on fire"},
      {"no answer", [](cmd::Report&) {}, "failed: the statistics did not answer", "stats-error",
       "Statistics could not be read: the statistics did not answer"},
  };
  // The sheet is not closed between cases, so each open also has to replace the state left by the
  // one before.
  for (const Case& c : cases) {
    StandIn stand_in([&](worker::Cmd& got) {
      if (auto* r = std::get_if<cmd::Report>(&got)) c.answer(*r);
    });
    use(stand_in.cell);
    open(billing());
    EXPECT_EQ(state(), c.state) << c.name;
    EXPECT_EQ(name_of(c.shown_id), c.shown) << c.name;
    // Without a report there is nothing to export, so the button is disabled whether the sheet has
    // nothing or has failed.
    EXPECT_FALSE(export_enabled()) << c.name;
  }
}

TEST_F(StatsSheetTest, WithoutARunningWorkerTheSheetHasNothingAtOnce) {
  // A service that was never given a channel, so the sheet has nowhere to send its request and
  // settles without waiting.
  worker::Service never;
  WorkerCell never_cell{never};
  use(never_cell);
  on = false;
  open(billing());
  EXPECT_EQ(state(), "nothing");
  // With nothing loaded, the switch decides what is drawn: the off panel while collection is off,
  // the empty line further down once it is on.
  EXPECT_TRUE(shows("stats-off"));
  EXPECT_EQ(name_of("stats-turn-on"), "Turn on in Settings");

  // A worker that has ended: its channel refuses the command.
  worker::Service ended;
  auto channel = sys::make_channel<worker::Cmd>();
  ended.set(channel);
  // Closed before the sheet sends anything, so the request is refused at once.
  channel->close();
  WorkerCell ended_cell{ended};
  use(ended_cell);
  on = true;
  with([](StatsSheet& s, auto& cx) { s.choose_range(2, cx); });
  EXPECT_EQ(state(), "nothing");
  EXPECT_EQ(name_of("stats-empty"), "Nothing counted yet. Statistics start from when you turned them on.");
}

TEST_F(StatsSheetTest, EmptyReportsShowTheOffPanelOrALineAndNeverTheTabs) {
  struct Case {
    bool on;
    bool periods;
    const char* id;
    const char* text;
  };
  // The periods matter only while collection is off. Without any, statistics were never collected
  // and the off panel appears; with one, the range is merely empty and a line says so. While
  // collection is on, both cases give the same line.
  for (const Case& c : {Case{true, false, "stats-empty", "Nothing counted yet. Statistics start from when you "
                                                          "turned them on."},
                        Case{true, true, "stats-empty", "Nothing counted yet. Statistics start from when you "
                                                         "turned them on."},
                        Case{false, false, "stats-off", "Statistics are off"},
                        Case{false, true, "stats-empty", "Nothing was counted in this range."}}) {
    Answering stand_in([&] {
      Report r;
      if (c.periods) r.periods.push_back({.from_ms = 1, .to_ms = 2});
      return ReportAnswer(std::optional<Report>(r));
    });
    use(stand_in.cell);
    on = c.on;
    open(billing());
    ASSERT_TRUE(shows(c.id)) << c.on << c.periods;
    // The off panel is checked only by its presence; the other cases are lines whose whole text is
    // compared.
    if (std::string_view(c.id) != "stats-off") {
      EXPECT_EQ(name_of(c.id), c.text);
    }
    EXPECT_FALSE(shows("stats-tabs"));
    EXPECT_FALSE(export_enabled());
  }
}

// A report of `days` days ending now, with 3 sessions, $1.50 of cost, two
// compacted tasks and tasks in each band of peak context use.
Report trend_report(int days) {
  // The values serve the sums the tests check: 900 and 100 make 1000 tokens, and $1.50 over 3
  // sessions makes $0.50 each.
  Report r;
  r.to_ms = worker::now_ms();
  r.from_ms = r.to_ms - days * kDay + 1;
  // The period has no end, which means collection was never switched off. The off note test sets
  // an end to get a date.
  r.periods.push_back({.from_ms = r.from_ms});
  r.total.input = 900;
  r.total.output = 100;
  r.total.cost_usd = 1.5;
  r.sessions = 3;
  r.compacted_tasks = 2;
  r.context_peaks = {1, 2, 3, 4};
  return r;
}

TEST_F(StatsSheetTest, TheTrendTabShowsDaysOrWeeksTilesAndContextBands) {
  Report shown = trend_report(30);
  // Captures the report by reference: assigning shown and then clicking a range makes the sheet
  // fetch the new value.
  Answering stand_in([&] { return ReportAnswer(std::optional<Report>(shown)); });
  use(stand_in.cell);
  open(billing());
  w->click("#stats-tabs-3");
  ASSERT_EQ(sheet().tab, Tab::Trend);
  EXPECT_TRUE(name_of("stats-trend-cost").starts_with("Cost per day, ")) << name_of("stats-trend-cost");
  EXPECT_TRUE(name_of("stats-trend-tokens").starts_with("Tokens per day, ")) << name_of("stats-trend-tokens");
  EXPECT_EQ(name_of("stats-tile-session"), "Cost per session: $0.50, 3 agent sessions.");
  EXPECT_EQ(name_of("stats-tile-compacted"), "Tasks that compacted: 2, their agent summarised its context.");
  EXPECT_EQ(name_of("stats-heading-pressure"), "Tasks by peak context use");
  ASSERT_TRUE(shows("stats-pressure"));

  // One chart as a table leaves the other a chart.
  w->click("#stats-trend-cost-toggle");
  EXPECT_TRUE(sheet().trend_cost_table);
  EXPECT_FALSE(sheet().trend_tokens_table);
  EXPECT_EQ(name_of("stats-trend-tokens-toggle"), "Show as table");

  // Beyond 90 days the bars are weeks; without sessions, or with every
  // token of unknown cost, the cost per session is not known.
  shown = trend_report(120);
  // With no sessions the cost per session would be a division by zero, so a dash must stand in its
  // place.
  shown.sessions = 0;
  w->click("#stats-range-3");
  EXPECT_TRUE(name_of("stats-trend-cost").starts_with("Cost per week, ")) << name_of("stats-trend-cost");
  EXPECT_EQ(name_of("stats-tile-session"), "Cost per session: \u2014, 0 agent sessions.");
  shown = trend_report(7);
  // Equal to the report's whole 1000 tokens, so no part of the cost is known, although cost_usd is
  // still 1.5.
  shown.total.cost_unknown_tokens = 1000;
  w->click("#stats-range-0");
  EXPECT_EQ(name_of("stats-tile-session"), "Cost per session: \u2014, 3 agent sessions.");
}

TEST_F(StatsSheetTest, WithCollectionOffTheTabsAreHeadedByTheOffNote) {
  Report shown = trend_report(30);
  Answering stand_in([&] { return ReportAnswer(std::optional<Report>(shown)); });
  use(stand_in.cell);
  on = false;
  open(billing());
  // The period is still open, so the note can give no date.
  EXPECT_EQ(name_of("stats-off-note"), "Collection is off. What was collected is shown until you delete it.");
  // 5 March 2026, noon UTC.
  shown.periods.back().to_ms = 1'772'712'000'000;
  w->click("#stats-range-2");
  EXPECT_EQ(name_of("stats-off-note"),
            "Collection is off since 5 Mar. What was collected is shown until you delete it.");
  // A report with layer rows but no tokens is not empty.
  shown = Report{};
  // One layer row is enough to count as content even when the token total is 0, so the tabs must
  // stay.
  shown.layers.push_back({});
  shown.layers.back().row.layer_id = "base";
  w->click("#stats-range-1");
  EXPECT_TRUE(shows("stats-tabs"));
}

TEST_F(StatsSheetTest, TurnOnInSettingsClosesTheSheetAndAsksForTheSettings) {
  worker::Service never;
  WorkerCell cell{never};
  use(cell);
  on = false;
  // With reduced motion the leave takes no time, so the sheet is gone right after the click
  // without advancing the clock.
  t.app().set_reduced_motion(true);
  int asked = 0;
  auto heard = t.app().subscribe_raw(handle().id(), typeid(StatsEvent), [&](const void*, gui::App&) { ++asked; });
  open(std::nullopt);
  w->click("#stats-turn-on");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(shows("stats-sheet"));
}

TEST_F(StatsSheetTest, EscapeClosesAfterTheLeaveAndAnOpenMeanwhileKeepsItOpen) {
  worker::Service never;
  WorkerCell cell{never};
  use(cell);
  open(std::nullopt);
  w->key("escape");
  // Escape only starts the leave; the sheet is still drawn until its time has passed.
  EXPECT_EQ(sheet().motion.state, ui_kit::motion::SheetState::Leaving);
  const auto epoch = sheet().motion.generation;
  w->key("escape");  // during the leave: nothing more
  // A second close would start the leave over and change this number.
  EXPECT_EQ(sheet().motion.generation, epoch);
  t.advance(200ms);
  EXPECT_FALSE(shows("stats-sheet"));

  open(std::nullopt);
  w->click("#stats-close");
  // Part of the way into the leave. The sheet is opened again here, and the 200 ms that follow run
  // past the moment the first leave would have ended: its timer must not close the reopened sheet.
  t.advance(100ms);
  open(std::nullopt);
  t.advance(200ms);
  EXPECT_TRUE(shows("stats-sheet"));

  t.app().set_reduced_motion(true);
  w->click("#stats-close");
  EXPECT_FALSE(shows("stats-sheet"));
}

TEST_F(StatsSheetTest, EscapeGoesNoFurtherThanTheSheet) {
  int beyond = 0;
  // A parent with its own key listener around the sheet. It would hear Escape if the sheet let the
  // event pass on.
  struct Outer {
    explicit Outer(gui::Cx<Outer>& cx) : sheet(cx.create<StatsSheet>(ui_tokens::Palette::dark())) {}
    gui::Element render(gui::Window&, gui::Cx<Outer>&) {
      return gui::block()
          .id("outer")
          .size_full()
          .on_key_down([counter = counter](const gui::KeyDownEvent& e, gui::Window&, gui::App&) {
            if (e.keystroke.key == "escape") ++*counter;
          })
          .child(gui::view(sheet));
    }
    gui::Handle<StatsSheet> sheet;
    int* counter = nullptr;
  };
  auto outer = t.app().create<Outer>();
  // Done before the window is opened, so that the first listener already has a counter.
  outer.update(t.app(), [&](Outer& o, auto&) { o.counter = &beyond; });
  TestWindow second = t.open_window({1200, 900}, [outer](gui::Window&, gui::App&) { return gui::AnyView(outer); });
  worker::Service never;
  WorkerCell cell{never};
  // This sheet is not the fixture's, so SetUp has given it neither a worker nor the switch.
  outer.read(t.app()).sheet.update(t.app(), [&](StatsSheet& s, auto& cx) {
    s.worker_cell = &cell;
    s.statistics_on = [] { return true; };
    s.open(std::nullopt, cx);
  });
  t.run_until_parked();
  second.key("escape");
  EXPECT_EQ(beyond, 0);
  EXPECT_EQ(outer.read(t.app()).sheet.read(t.app()).motion.state, ui_kit::motion::SheetState::Leaving);
  // TearDown clears only the fixture's own sheet, so this one has to drop its pointer to the local
  // cell here.
  outer.read(t.app()).sheet.update(t.app(), [](StatsSheet& s, auto&) { s.worker_cell = nullptr; });
}

TEST_F(StatsSheetTest, AMarkGoesToTheWorkerForTheChosenLayerAndTheReportFollows) {
  Seeded seeded;
  // The worker marks only a layer that a layer manager of the project holds.
  layers::testing::TestRepository repo;
  layers::Layers manager{repo.state, "w1", "c1", repo.project};
  const std::string layer = layers::testing::ready_layer(manager, "Feature Y").id;
  RealWorker worker(seeded.dir.path());
  std::vector<usage_layers::Project> projects;
  // The project id equals the one seeded in the store; that is how the manager's layer ends up in
  // the report opened for Billing.
  projects.push_back({"billing", "Billing API (beta)", repo.project, {manager}});
  (void)worker.service.send(cmd::Projects{std::move(projects)});
  use(worker.cell);
  open(billing());
  ASSERT_EQ(state(), "ready");
  // The number rises by one with each report request, so an unchanged value shows that a mark was
  // dropped before anything was asked.
  const auto generation = sheet().generation;
  // No chosen layer, or one that is not in the report: nothing is asked.
  with([](StatsSheet& s, auto& cx) { s.mark(true, cx); });
  with([](StatsSheet& s, auto& cx) {
    s.chosen_layer = "gone";
    s.mark(true, cx);
  });
  EXPECT_EQ(sheet().generation, generation);

  // Looks the layer up again on every call, because each mark replaces the report and a pointer
  // into the old one must not be kept.
  auto row = [&]() -> const usage_db::report::LayerStat* {
    const Report* report = ready(sheet().loaded);
    if (!report) return nullptr;
    for (const auto& l : report->layers) {
      if (l.row.layer_id == layer) return &l;
    }
    return nullptr;
  };
  ASSERT_TRUE(row());
  EXPECT_EQ(row()->row.outcome, "open");
  with([&](StatsSheet& s, auto& cx) {
    s.chosen_layer = layer;
    s.mark(true, cx);
  });
  // The mark is followed by exactly one new request.
  EXPECT_EQ(sheet().generation, generation + 1);
  ASSERT_TRUE(row());
  EXPECT_EQ(row()->row.outcome, "merged");
  // This method is what distinguishes a mark made by hand from a merge found in another way.
  EXPECT_EQ(row()->merge_method, "user");

  with([](StatsSheet& s, auto& cx) { s.mark(std::nullopt, cx); });
  ASSERT_TRUE(row());
  // Checks only that the hand-made mark is gone; what the outcome falls back to is left open.
  EXPECT_NE(row()->merge_method, "user");
}

TEST_F(StatsSheetTest, AMarkWithoutAReportSendsNothing) {
  Answering stand_in([] { return ReportAnswer(std::unexpected(worker::WorkerError{sys::Error::other("no")})); });
  use(stand_in.cell);
  open(billing());
  // Taken after the open, whose own request is already counted.
  const int before = stand_in.commands;
  with([](StatsSheet& s, auto& cx) {
    s.chosen_layer = "feature-x";
    s.mark(false, cx);
  });
  EXPECT_EQ(stand_in.commands, before);
}

TEST_F(StatsSheetTest, ExportWritesADatedFolderInThePickedOneAndAuditsIt) {
  Seeded seeded;
  RealWorker worker(seeded.dir.path());
  use(worker.cell);
  open(billing());
  ASSERT_TRUE(export_enabled());
  // The check above pressed the button and left a prompt, which would upset the count below.
  t.platform().prompts.clear();
  test_support::TempDir picked;

  // Cancelling the picker changes nothing.
  t.platform().path_answers.push_back(std::nullopt);
  w->click("#stats-export");
  ASSERT_EQ(t.platform().prompts.size(), 1u);
  // Together these three ask for exactly one folder and no files.
  EXPECT_TRUE(t.platform().prompts[0].directories);
  EXPECT_FALSE(t.platform().prompts[0].files);
  EXPECT_FALSE(t.platform().prompts[0].multiple);
  EXPECT_EQ(t.platform().prompts[0].prompt, "Export here");
  EXPECT_FALSE(shows("stats-message"));

  t.platform().path_answers.push_back(std::vector<std::filesystem::path>{picked.path()});
  w->click("#stats-export");
  // The space and the opening parenthesis each become a dash, hence the double one before "beta";
  // a single dash stands between the name and the date.
  const auto folder = picked.path() / fmt::format("korvale-usage-statistics-Billing-API--beta-{}", today_utc());
  EXPECT_TRUE(exported_to(folder)) << name_of("stats-message");
  for (const char* file : {"calls.csv", "tasks.csv", "layers.csv", "daily.csv", "stats.json"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / file)) << file;
  }
  ASSERT_EQ(audited.size(), 1u);
  // The log names the project by its id, not by its display name.
  EXPECT_EQ(audited[0], R"({"kind":"usage_stats_exported","project":"billing"})");

  // All projects, twice on one day: the second gets "-2".
  w->click("#stats-scope-1");
  for (int i = 0; i < 2; ++i) {
    t.platform().path_answers.push_back(std::vector<std::filesystem::path>{picked.path()});
    w->click("#stats-export");
  }
  // Without a project the name holds only the date, so the Billing folder does not clash with it:
  // the first of the two exports gets the plain name and the second the suffix.
  const auto all = picked.path() / fmt::format("korvale-usage-statistics-{}-2", today_utc());
  EXPECT_TRUE(exported_to(all)) << name_of("stats-message");
  // One export of Billing and two of all projects; the cancelled picker added nothing.
  ASSERT_EQ(audited.size(), 3u);
  EXPECT_EQ(audited[2], R"({"kind":"usage_stats_exported"})");
  // The export leaves the report, the scope and the range as they were.
  EXPECT_EQ(tokens(), 330u);
}

TEST_F(StatsSheetTest, AnExportFailureIsShownAndNothingAudited) {
  Seeded seeded(false);
  RealWorker worker(seeded.dir.path(), false);
  use(worker.cell);
  open(billing());
  test_support::TempDir picked;
  // Called directly because the button is disabled without a report.
  with([&](StatsSheet& s, auto& cx) { s.export_into(picked.path(), cx); });
  EXPECT_EQ(name_of("stats-message"), "Not exported: there are no statistics to export");
  EXPECT_TRUE(audited.empty());

  // No worker: nothing is shown, not even "Exporting…".
  worker::Service never;
  WorkerCell never_cell{never};
  use(never_cell);
  open(billing());
  with([&](StatsSheet& s, auto& cx) { s.export_into(picked.path(), cx); });
  // The failure text of the first half must be gone as well.
  EXPECT_FALSE(shows("stats-message"));
}

TEST_F(StatsSheetTest, ANameTakenBetweenNamingAndWritingMovesToTheNextOne) {
  std::vector<std::filesystem::path> asked;
  StandIn stand_in([&](worker::Cmd& c) {
    // The report has tokens, so the sheet is in its normal state with something to export.
    if (auto* r = std::get_if<cmd::Report>(&c)) {
      Report some;
      some.total.input = 5;
      (void)r->reply.send(std::optional<Report>(some));
    }
    auto* e = std::get_if<cmd::Export>(&c);
    if (!e) return;
    asked.push_back(e->folder);
    // Only the first try fails. The error is EEXIST, which the sheet must take as a reason to pick
    // another name rather than as a failed export.
    if (asked.size() == 1) {
      // Somebody else makes the folder first; the write refuses it.
      std::filesystem::create_directory(e->folder);
      (void)e->reply.send(std::unexpected(worker::WorkerError{sys::Error::from_errno(EEXIST, "mkdir")}));
      return;
    }
    (void)e->reply.send(std::uint64_t{7});
  });
  use(stand_in.cell);
  open(std::nullopt);
  test_support::TempDir picked;
  with([&](StatsSheet& s, auto& cx) { s.export_into(picked.path(), cx); });
  // One refused folder and one accepted: the sheet stops trying as soon as a write succeeds.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], picked.path() / fmt::format("korvale-usage-statistics-{}-2", today_utc()));
  EXPECT_EQ(name_of("stats-message"), fmt::format("Exported 7 rows to {}.", asked[1].string()));
}

}  // namespace
}  // namespace korvale_desktop::statistics::sheet

// The summary, tasks and layers tabs of the statistics sheet in a headless
// window, each over a hand-built report: what their element trees hold, and
// what their switches, filters, sorts, row choices and mark buttons do.
// Marks go to a thread of the test that takes the worker's place on the
// sheet's command channel and answers every report with the shown one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

#include "korvale-desktop/statistics/sheet/across_bar.h"
#include "korvale-desktop/statistics/sheet/sheet.h"
#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "korvale-desktop/statistics/views/testing/reports.h"
#include "platform/gui/testing/testing.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::statistics::sheet {
namespace {

namespace cmd = worker::cmd;
using gui::testing::NodeInfo;
using gui::testing::TestApp;
using gui::testing::TestWindow;
using usage_db::report::LayerStat;
using usage_db::report::TaskStat;
using ::usage_stats::exports::Ms;
using views::testing::amount;
using views::testing::layer;
using views::testing::task;
using views::testing::utc_ms;

// What the views show where a figure or a name is not known, such as the cost of a task without a
// price.
const std::string kDash = "\xE2\x80\x94";

// Stands in for the worker: records every mark and answers every report
// with the report it holds.
struct Worker {
  // The thread starts in the constructor's body, not in its initialiser: mutex, report and marks
  // are declared after it and would not exist yet. The service gets its channel first, so commands
  // have somewhere to go from the start.
  Worker() {
    service.set(channel);
    thread = std::thread([this] {
      // recv waits for the next command and gives nothing once the channel is closed, which ends
      // the loop and the thread.
      while (auto c = channel->recv()) {
        // Held while the reply is made as well, so that show cannot replace the report halfway
        // through its copy.
        std::lock_guard lock(mutex);
        if (auto* m = std::get_if<cmd::Mark>(&*c)) marks.push_back(*m);
        if (auto* r = std::get_if<cmd::Report>(&*c)) (void)r->reply.send(std::optional<Report>(report));
      }
    });
  }
  // Closing comes before joining: the thread is usually waiting in recv, and a join without the
  // close would never return.
  ~Worker() {
    channel->close();
    thread.join();
  }
  // Returns a copy made under the lock, so a test can go through the marks while the thread may
  // still be adding to them.
  std::vector<cmd::Mark> taken() {
    std::lock_guard lock(mutex);
    return marks;
  }
  sys::ChannelPtr<worker::Cmd> channel = sys::make_channel<worker::Cmd>();
  worker::Service service;
  // Built from the service, which must therefore stay declared above it.
  WorkerCell cell{service};
  std::thread thread;
  std::mutex mutex;
  Report report;
  std::vector<cmd::Mark> marks;
};

// The root view of the test windows. It owns the handle to the sheet, so the sheet and its choices
// live on when a test opens a second window over the same host.
struct Host {
  explicit Host(gui::Cx<Host>& cx) : sheet(cx.create<StatsSheet>(ui_tokens::Palette::dark())) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<StatsSheet> sheet;
};

class StatsTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_kit::icon::Assets::install(t.app());
    ui_kit::primitives::bind_keys(t.app(), "StatsSheet");
    host = t.app().create<Host>();
    // The window draws the host, so the host is created first and its handle copied into the
    // closure. At 1400 wide the sheet's cap of 96 percent is 1344, which leaves it its full width
    // of 1240.
    w.emplace(t.open_window({1400, 2600}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }

  // Opens the sheet on the tab over the report, as the worker's answer.
  void show(const Report& report, Tab tab) {
    {
      // The worker's thread reads the report under this lock. The block ends before the sheet is
      // opened, because the thread needs the lock to answer.
      std::lock_guard lock(worker.mutex);
      worker.report = report;
    }
    with([&](StatsSheet& s, StatsSheet::Cx& cx) {
      // The sheet reaches the worker through this cell, so it is set before open. The project id
      // "p1" given there is the one the marks carry later.
      s.worker_cell = &worker.cell;
      s.statistics_on = [] { return true; };
      s.open(Project{"p1", "Billing"}, cx);
    });
    // Lets the request go out and the answer come in. The next step relies on the report being
    // there.
    t.run_until_parked();
    with([&](StatsSheet& s, StatsSheet::Cx& cx) {
      // A failed ASSERT leaves this lambda alone: the tab is then not switched, but show and the
      // test go on.
      ASSERT_NE(ready(s.loaded), nullptr);
      s.tab = tab;
      // The tab is assigned directly instead of clicked, so the sheet has to be told to draw
      // again.
      cx.notify();
    });
    t.run_until_parked();
  }
  // Two nested updates, the host's to reach the handle and then the sheet's own. The context
  // passed to fn belongs to the sheet, so a notify in it redraws the sheet.
  void with(const std::function<void(StatsSheet&, StatsSheet::Cx&)>& fn) {
    host.update(t.app(), [&](Host& h, auto&) { h.sheet.update(t.app(), [&](StatsSheet& s, auto& cx) { fn(s, cx); }); });
  }
  template <typename T>
  T read(const std::function<T(const StatsSheet&)>& fn) {
    // The value starts default-made and is filled by reference, as with takes a function without a
    // result. Callers spell out T, since it cannot be deduced from a lambda.
    T value{};
    with([&](StatsSheet& s, auto&) { value = fn(s); });
    return value;
  }
  // A missing element fails the test but gives an empty string, so the checks after it still run.
  // Use has where an element is meant to be absent.
  std::string name(std::string_view id) const {
    const std::optional<NodeInfo> n = w->find(fmt::format("#{}", id));
    EXPECT_TRUE(n) << "no element " << id;
    return n ? n->name : std::string();
  }
  // Plain lines of text are read through their accessible value, charts and table rows through
  // their name. An element that has no value gives an empty string without a failure of its own.
  std::string value(std::string_view id) const {
    const std::optional<NodeInfo> n = w->find(fmt::format("#{}", id));
    EXPECT_TRUE(n) << "no element " << id;
    return n && n->access.value ? *n->access.value : std::string();
  }
  bool has(std::string_view id) const { return w->find(fmt::format("#{}", id)).has_value(); }
  // The first cells of the table's rows, as its rows' names begin.
  std::vector<std::string> rows(std::string_view table) const {
    std::vector<std::string> names;
    for (const NodeInfo& n :
         gui::testing::find_all(const_cast<TestWindow&>(*w).window(), fmt::format("{}-row-", table))) {
      // Keeps a node if "-row-" comes straight after the table's own id. For "stats-tasks" that is
      // position 11, as in "stats-tasks-row-0".
      if (n.id.find("-row-", table.size()) == table.size()) names.push_back(n.name);
    }
    return names;
  }

  TestApp t;
  // Members go in reverse order: first the window, then the host's handle, then the worker with
  // its thread joined, and the app last.
  Worker worker;
  gui::Handle<Host> host;
  std::optional<TestWindow> w;
};

Report summary_report() {
  Report r;
  r.from_ms = utc_ms(2026, 3, 1);
  r.to_ms = utc_ms(2026, 3, 3, 12);
  r.periods = {{utc_ms(2026, 2, 1), std::nullopt}};
  // The last argument makes all 100 tokens unpriced, hence the dash in the cost tile and the 100%
  // in the coverage note. The amounts by role leave it out, and their rows show $0.00 instead.
  r.total = amount(100, 0, 0, 0, 0, 100);
  r.by_day = {{"2026-03-02", amount(100, 0, 0, 0, 0, 100)}};
  // The empty role is deliberate data: it has to come out as "No role" in the list.
  r.by_role = {{"coder", amount(60)}, {"", amount(40)}};
  r.by_model = {{"codex", "gpt-5", amount(100)}};
  r.by_layer = {{"feature-login", amount(100)}};
  r.by_outcome = {{"done", amount(70)}, {"failed", amount(30)}};
  r.raw_outcomes = true;
  return r;
}

TEST_F(StatsTabsTest, SummaryShowsTilesChartSharesBreakdownsAndCoverage) {
  show(summary_report(), Tab::Summary);
  EXPECT_EQ(name("stats-tile-cost"),
            "Total cost: " + kDash + ", at API list prices; 100 tokens of unknown cost. At least.");
  EXPECT_EQ(name("stats-tile-tokens"),
            "Tokens: 100, 100 in \xC2\xB7 0 out \xC2\xB7 0 cache read \xC2\xB7 0 cache write.");
  EXPECT_EQ(name("stats-tile-coverage"), "Coverage: " + kDash + ", No turns seen.");
  EXPECT_EQ(gui::testing::find_all(const_cast<TestWindow&>(*w).window(), "stats-tile-").size(), 8u);
  EXPECT_TRUE(name("stats-daily").starts_with("Tokens per day, 1 Mar to 3 Mar.")) << name("stats-daily");
  // The shares are of the total, 70 and 30 out of 100. Outcomes without tokens are listed too, at
  // 0%.
  EXPECT_EQ(name("stats-went"),
            "Where tokens went: Done 70%, Failed 30%, Abandoned 0%, Replaced 0%, No result 0%, "
            "Not finished 0%, Direct conversations 0%, Between tasks 0%, Not in transcripts 0%");
  EXPECT_EQ(name("stats-by-role-item-0"), "coder: 60, $0.00 \xC2\xB7 60 in \xC2\xB7 0 out \xC2\xB7 0 cache read");
  EXPECT_EQ(name("stats-by-role-item-1"), "No role: 40, $0.00 \xC2\xB7 40 in \xC2\xB7 0 out \xC2\xB7 0 cache read");
  EXPECT_TRUE(name("stats-by-model-item-0").starts_with("Codex \xE2\x86\x92 gpt-5: 100"));
  // The report has no layers that could give this id a title, and the row shows the id's first
  // eight characters: "feature-login" becomes "feature-".
  EXPECT_TRUE(name("stats-by-layer-item-0").starts_with("feature-: 100"));
  EXPECT_FALSE(has("stats-went-coarse"));
  EXPECT_EQ(name("stats-heading-coverage"), "Coverage");
  EXPECT_EQ(value("stats-coverage-0"), "100 tokens (100%) have no known price, so they are not in any cost");
  EXPECT_FALSE(has("stats-coverage-1"));
}

TEST_F(StatsTabsTest, SummaryChartSwitchesToCostAndToATable) {
  Report r = summary_report();
  r.raw_outcomes = false;
  // With raw outcomes off, the outcome is a coarse kind: "waste" stands for failed, abandoned and
  // replaced together, which the chart of shares then shows as one entry.
  r.by_outcome = {{"waste", amount(100)}};
  r.from_ms = utc_ms(2025, 12, 1);  // 93 days: weeks
  show(r, Tab::Summary);
  // The title names the first days of the first and last weeks. 1 December 2025 is a Monday, and
  // 91 days or 13 weeks later comes 2 March, so the range ends on that date in the title although
  // it runs to 3 March.
  EXPECT_TRUE(name("stats-daily").starts_with("Tokens per week, 1 Dec to 2 Mar.")) << name("stats-daily");
  EXPECT_EQ(value("stats-went-coarse"),
            "Before the raw retention only the daily totals are kept, so this range shows tokens by kind of outcome.");
  EXPECT_TRUE(name("stats-went").starts_with("Where tokens went: Done 0%, Failed, abandoned or replaced 100%"));

  w->click("#stats-daily-kind-1");
  EXPECT_TRUE(read<bool>([](const StatsSheet& s) { return s.summary_cost; }));
  EXPECT_TRUE(name("stats-daily").starts_with("Cost per week")) << name("stats-daily");
  w->click("#stats-daily-kind-0");
  EXPECT_FALSE(read<bool>([](const StatsSheet& s) { return s.summary_cost; }));

  EXPECT_EQ(name("stats-daily-toggle"), "Show as table");
  w->click("#stats-daily-toggle");
  EXPECT_TRUE(read<bool>([](const StatsSheet& s) { return s.summary_table; }));
}

Report tasks_report() {
  Report r;
  r.total = amount(1000);
  // Takes the task by value, fills in the figures the tables show and hands it back, so one task
  // can be written per line.
  auto with = [](TaskStat t, std::string role, std::uint64_t input, std::optional<double> cost, std::int64_t start) {
    t.row.role = std::move(role);
    t.row.input = input;
    t.row.cost_usd = cost;
    t.row.started = Ms{start};
    return t;
  };
  TaskStat replaced = with(task("run/one", "delegated", "superseded"), "coder", 300, 3.0, utc_ms(2026, 3, 1, 9, 5));
  replaced.row.approximate = true;
  // Four delegated tasks and one direct one. By cost they run one at 3.0, two at 1.0, four at 0.1,
  // then three without a known cost. By input, three leads with 900 and four comes last with 10.
  r.tasks = {replaced, with(task("run/two"), "coder", 100, 1.0, utc_ms(2026, 3, 1, 10)),
             with(task("run/three", "delegated", "no_result"), "reviewer", 900, std::nullopt, utc_ms(2026, 3, 1, 11)),
             with(task("chat", "direct"), "", 50, 0.5, utc_ms(2026, 3, 1, 12)),
             with(task("run/four", "delegated", "running"), "coder", 10, 0.1, utc_ms(2026, 3, 1, 13))};
  return r;
}

// "Tasks by role" counts the very tasks the table lists, the unfinished
// ones too, for each kind shown.
TEST_F(StatsTabsTest, TasksShowSpreadsAndEveryTaskByCost) {
  show(tasks_report(), Tab::Tasks);
  EXPECT_EQ(name("stats-heading-spread"), "Tasks by role");
  const std::vector<std::string> spread = rows("stats-spread");
  ASSERT_EQ(spread.size(), 2u);
  // The running task is counted but kept out of the average: 300 and 100 give 200, whereas its 10
  // tokens would have pulled the figure down to about 137.
  EXPECT_TRUE(spread[0].starts_with("Role: coder, Tasks: 3, Not finished: 1, Tokens avg: 200,")) << spread[0];
  EXPECT_TRUE(spread[1].starts_with("Role: reviewer, Tasks: 1, Not finished: 0,")) << spread[1];
  EXPECT_NE(spread[1].find("Cost avg: " + kDash), std::string::npos) << spread[1];

  const std::vector<std::string> tasks = rows("stats-tasks");
  ASSERT_EQ(tasks.size(), 4u);  // delegated only, the running one included
  EXPECT_TRUE(tasks[0].starts_with("Started: \u2248 1 Mar 09:05, Task: one, Layer: No layer, Role: coder, Agent: " +
                                   kDash + ", Model: " + kDash + ", Status: \xE2\x9A\xA0 Replaced, In: 300,"))
      << tasks[0];
  EXPECT_TRUE(tasks[1].starts_with("Started: 1 Mar 10:00, Task: two,")) << tasks[1];
  // The cheapest known cost still comes before the unknown one, so task three is last in the
  // descending order.
  EXPECT_TRUE(tasks[2].starts_with("Started: 1 Mar 13:00, Task: four,")) << tasks[2];
  EXPECT_NE(tasks[2].find("Status: Running"), std::string::npos);
  EXPECT_NE(tasks[3].find("Cost: " + kDash), std::string::npos) << tasks[3];
  EXPECT_EQ(name("stats-tasks-col-10"), "Cost, sorted descending");
  EXPECT_EQ(value("stats-tasks-approx"),
            "\u2248 1 task is approximate: its start was taken from when the task was delivered, so calls just before "
            "or after may be counted to it.");

  // Kind 0 is delegated, 1 direct and 2 both, which makes 4, 1 and 5 tasks. The loop ends on kind
  // 2, and the check after it needs that, as it looks for the direct conversations in the last
  // row.
  for (std::size_t kind : {0, 1, 2}) {
    w->click(fmt::format("#stats-task-kind-{}", kind));
    std::size_t counted = 0;
    for (const std::string& row : rows("stats-spread")) {
      const auto at = row.find(", Tasks: ");
      ASSERT_NE(at, std::string::npos) << row;
      // Nine is the length of ", Tasks: ", so the number starts there, and stoul stops at the
      // comma after it.
      counted += std::stoul(row.substr(at + 9));
    }
    EXPECT_EQ(counted, rows("stats-tasks").size()) << "kind " << kind;
  }
  EXPECT_TRUE(rows("stats-spread").back().starts_with("Role: Direct conversations, Tasks: 1,"));
}

TEST_F(StatsTabsTest, TasksFilterSortAndChoose) {
  show(tasks_report(), Tab::Tasks);
  // A first click on "In" sorts most first; a second reverses it.
  w->click("#stats-tasks-col-7");
  // A sort state holds the column and whether it is descending. Columns of figures start with the
  // most, while the role column, of text, starts at A, as the click on column 3 shows.
  EXPECT_EQ(read<SortState>([](const StatsSheet& s) { return s.task_sort; }), (SortState{7, true}));
  EXPECT_TRUE(rows("stats-tasks")[0].starts_with("Started: 1 Mar 11:00, Task: three,"));
  w->click("#stats-tasks-col-7");
  EXPECT_TRUE(rows("stats-tasks")[0].starts_with("Started: 1 Mar 13:00, Task: four,"));
  w->click("#stats-tasks-col-3");
  EXPECT_EQ(read<SortState>([](const StatsSheet& s) { return s.task_sort; }), (SortState{3, false}));

  // By role, A to Z, the report's order among equals.
  EXPECT_TRUE(rows("stats-tasks")[2].starts_with("Started: 1 Mar 13:00, Task: four,"));
  EXPECT_EQ(value("stats-task-chosen"), "Choose a task for its turns, tool calls, peak context and compactions.");
  // The number in a row's id is its place in the current order, not in the report. Sorted by role,
  // row 2 is task four. The sheet keeps the task's id, so the choice does not shift with the rows.
  w->click("#stats-tasks-row-2");
  EXPECT_EQ(read<std::optional<std::string>>([](const StatsSheet& s) { return s.chosen_task; }), "run/four");
  EXPECT_EQ(value("stats-task-chosen"), "four: 0 turns \u00b7 0 tool calls \u00b7 no compaction");

  // Only the troubled: the replaced task stays; the choice is kept though
  // its row is gone.
  w->click("#stats-task-trouble");
  EXPECT_TRUE(read<bool>([](const StatsSheet& s) { return s.only_trouble; }));
  const std::vector<std::string> troubled = rows("stats-tasks");
  // Of the five tasks only the superseded one counts as trouble here; neither "no_result" nor
  // "running" does.
  ASSERT_EQ(troubled.size(), 1u);
  EXPECT_TRUE(troubled[0].starts_with("Started: \u2248 1 Mar 09:05, Task: one,")) << troubled[0];
  EXPECT_EQ(read<std::optional<std::string>>([](const StatsSheet& s) { return s.chosen_task; }), "run/four");
  // Turns the filter off again, so that the direct conversation is listed by its kind alone below.
  w->click("#stats-task-trouble");

  // Another kind clears the choice.
  w->click("#stats-task-kind-1");
  EXPECT_EQ(read<std::uint8_t>([](const StatsSheet& s) { return s.task_kind; }), 1);
  EXPECT_EQ(read<std::optional<std::string>>([](const StatsSheet& s) { return s.chosen_task; }), std::nullopt);
  const std::vector<std::string> direct = rows("stats-tasks");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_TRUE(direct[0].starts_with("Started: 1 Mar 12:00, Task: Talk with an agent, 1 Mar 12:00, Layer: No layer, "
                                    "Role: No role,"))
      << direct[0];
  // The one approximate task is delegated. The note goes by the tasks listed, so it disappears
  // with that row.
  EXPECT_FALSE(has("stats-tasks-approx"));
}

// At the window's first size (1440 by 900) the sheet holds every column of
// its tables in view: names too long for their column are cut short
// instead of pushing the figures out, and no scroll bar is needed. A
// narrower window gets one under a table too wide for it, and a click
// beside its thumb or a drag of the thumb moves the table across.
TEST_F(StatsTabsTest, EveryColumnIsInViewAtTheSheetsSizeAndANarrowerWindowScrollsAcross) {
  Report r = tasks_report();
  const std::string long_layer = "Fix the login page on every browser we have ever been asked to support";
  r.layers = {layer("login", long_layer)};
  // Every task gets the same long names and large figures, the direct one included, so each column
  // meets its widest content in every row.
  for (TaskStat& t : r.tasks) {
    t.row.layer_id = "login";
    t.row.agent = "claude-code";
    t.row.role = "a role with a long name of its own";
    t.row.recipient_peer = "w:c@login:2";
    t.top_model = "claude-opus-5-6-20270103-preview-with-a-long-suffix";
    t.row.input = 123'456'789;
    t.row.output = 9'876'543;
    t.row.cache_read = 55'555'555;
    t.row.cost_usd = 1234.56;
    // Adds 1 hour, 2 minutes and 5 seconds. The start can be dereferenced because tasks_report
    // sets one for each task.
    t.row.ended = Ms{t.row.started->unix_ms + 3'725'000};
  }
  r.layers[0].row.input = 123'456'789;
  r.layers[0].row.cost_usd = 1234.56;
  r.layers[0].roles = {{"a role with a long name of its own", 100}, {"another", 1}};
  with([](StatsSheet& s, StatsSheet::Cx&) {
    s.node_titles = [](std::string_view) { return std::optional<std::string>("The agent with the longest title"); };
  });
  // Replaces the window from SetUp over the same host. 96 percent of 1440 is about 1382, so the
  // sheet still has its full 1240.
  w.emplace(t.open_window({1440, 900}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  show(r, Tab::Tasks);
  // Kind 2 brings in the direct conversation, whose name is looked for further down.
  w->click("#stats-task-kind-2");
  t.run_until_parked();

  // Checks that each column header lies between the edges of the table's scrolling area, with half
  // a pixel allowed for rounding. The bar's element exists even when nothing needs scrolling, so
  // its height of 0 is tested, not its absence.
  const auto in_view = [&](std::string_view table, std::size_t columns) {
    const auto across = w->find(fmt::format("#{}-across", table));
    ASSERT_TRUE(across) << table;
    for (std::size_t i = 0; i < columns; ++i) {
      const auto column = w->find(fmt::format("#{}-col-{}", table, i));
      ASSERT_TRUE(column) << table << " " << i;
      EXPECT_GE(column->bounds.left(), across->bounds.left() - 0.5f) << table << " column " << column->name;
      EXPECT_LE(column->bounds.right(), across->bounds.right() + 0.5f) << table << " column " << column->name;
    }
    const auto bar = w->find(fmt::format("#{}-across-bar", table));
    ASSERT_TRUE(bar) << table;
    EXPECT_EQ(bar->bounds.size.height, 0) << table << " needs no scroll bar";
  };
  in_view("stats-tasks", 12);
  in_view("stats-spread", 11);
  // The names are whole in the rows' words, for whoever reads them aloud.
  const std::vector<std::string> listed = rows("stats-tasks");
  ASSERT_FALSE(listed.empty());
  EXPECT_NE(listed[0].find("Layer: " + long_layer + ","), std::string::npos) << listed[0];
  EXPECT_NE(std::ranges::find_if(listed,
                                 [](const std::string& row) {
                                   return row.find("Task: Talk with The agent with the longest title, 1 Mar 12:00,") !=
                                          std::string::npos;
                                 }),
            listed.end());
  with([](StatsSheet& s, StatsSheet::Cx& cx) {
    s.tab = Tab::Layers;
    cx.notify();
  });
  t.run_until_parked();
  in_view("stats-layers", 11);

  with([](StatsSheet& s, StatsSheet::Cx& cx) {
    s.tab = Tab::Tasks;
    cx.notify();
  });
  // The sheet can now be at most 96 percent of 900, which is 864, and the tasks table no longer
  // fits.
  w->resize({900, 900});
  t.run_until_parked();
  const auto bar = w->find("#stats-tasks-across-bar");
  const auto thumb = w->find("#stats-tasks-across-thumb");
  ASSERT_TRUE(bar && thumb) << "no scroll bar under a table wider than the sheet";
  EXPECT_EQ(bar->bounds.size.height, kAcrossBarHeight);
  EXPECT_LT(thumb->bounds.size.width, bar->bounds.size.width);
  EXPECT_EQ(thumb->bounds.left(), bar->bounds.left()) << "the table starts at its left edge";
  EXPECT_EQ(bar->name, "Tasks: scroll across");
  EXPECT_TRUE(bar->access.value.value_or("").starts_with("0% to ")) << bar->access.value.value_or("");
  // The left edge of the first column before any scrolling. The click must move it left of this,
  // and the drag must bring it back exactly.
  const float first = w->find("#stats-tasks-col-0")->bounds.left();

  // A click right of the thumb moves the table a view's width across.
  w->click(gui::Point{bar->bounds.right() - 4, bar->bounds.origin.y + 5});
  t.run_until_parked();
  EXPECT_LT(w->find("#stats-tasks-col-0")->bounds.left(), first);
  const auto moved = w->find("#stats-tasks-across-thumb");
  EXPECT_GT(moved->bounds.left(), thumb->bounds.left());
  EXPECT_FALSE(w->find("#stats-tasks-across-bar")->access.value.value_or("").starts_with("0% to "));
  // The thumb dragged back to the left edge brings the table back.
  const gui::Point on_thumb{moved->bounds.left() + moved->bounds.size.width / 2, moved->bounds.origin.y + 4};
  // The target is 200 beyond the bar's left edge, more than is needed. The scroll has to stop at
  // the start, so the exact comparisons below hold.
  w->drag(on_thumb, {bar->bounds.left() - 200, on_thumb.y});
  t.run_until_parked();
  EXPECT_EQ(w->find("#stats-tasks-col-0")->bounds.left(), first);
  EXPECT_EQ(w->find("#stats-tasks-across-thumb")->bounds.left(), bar->bounds.left());
}

TEST_F(StatsTabsTest, TasksWithoutTasksShowEmptyTables) {
  Report r;
  // A layer without tasks, so the report is not entirely empty while both tables on this tab are.
  r.layers = {layer("l")};
  show(r, Tab::Tasks);
  EXPECT_TRUE(has("stats-spread-empty"));
  EXPECT_TRUE(has("stats-tasks-empty"));
  EXPECT_FALSE(has("stats-tasks-approx"));
}

Report layers_report() {
  Report r;
  // The base layer's kind is "base" and it has no title, yet it is listed as "Base".
  LayerStat base = layer("base", std::nullopt, "base");
  base.row.input = 50;
  base.row.cost_usd = 0.5;
  LayerStat by_hand = layer("l-hand", "Hand");
  by_hand.row.outcome = "merged";
  by_hand.merge_method = "user";
  by_hand.row.input = 100;
  by_hand.row.cost_usd = 2.0;
  LayerStat found = layer("l-found", "Found");
  found.row.outcome = "merged";
  found.merge_method = "pr";
  found.row.input = 100;
  found.row.cost_usd = 4.0;
  // 6 of its 100 tokens are approximate, which is 6.0% and just over the 5% from which the note
  // names a layer.
  found.approx_tokens = 6;
  // Three changed lines for 100 tokens make 33 tokens per line, rounded from 33.3.
  found.row.lines_added = 3, found.row.lines_removed = 0;
  r.layers = {base, by_hand, found};
  return r;
}

TEST_F(StatsTabsTest, LayersShowRowsByCostWithTheApproximationNote) {
  show(layers_report(), Tab::Layers);
  const std::vector<std::string> lines = rows("stats-layers");
  // The order at first is by cost, highest first: Found at 4.0, Hand at 2.0, Base at 0.5. The row
  // numbers clicked in the next test depend on it.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Layer: Found, Approx.: 6.0%, Outcome: Merged (PR), Tasks: 0, In: 100, Out: 0, Cache read: 0, "
            "Cost: $4.00, Roles: " +
                kDash + ", Lines: 3, Tokens per line: 33");
  EXPECT_TRUE(lines[1].starts_with("Layer: Hand, Outcome: Merged (marked),")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("Layer: Base, Outcome: Base,")) << lines[2];
  EXPECT_EQ(value("stats-layers-approx"),
            "Approximate: more than 5% of these layers' tokens come from tasks whose start was taken from their "
            "delivery, or from sessions bound late. Found: 6.0% approximate.");
  EXPECT_TRUE(has("stats-layers-hint"));
  EXPECT_FALSE(has("stats-mark-merged"));

  w->click("#stats-layers-col-0");
  EXPECT_EQ(read<SortState>([](const StatsSheet& s) { return s.layer_sort; }), (SortState{0, false}));
  EXPECT_TRUE(rows("stats-layers")[0].starts_with("Layer: Base,"));
}

TEST_F(StatsTabsTest, LayersChosenRowMarksThroughTheWorker) {
  show(layers_report(), Tab::Layers);
  // The base layer is never marked: its row leaves the hint.
  w->click("#stats-layers-row-2");
  EXPECT_EQ(read<std::optional<std::string>>([](const StatsSheet& s) { return s.chosen_layer; }), "base");
  EXPECT_TRUE(has("stats-layers-hint"));

  // Merged by hand: "Mark merged" is disabled and the mark can be dropped.
  w->click("#stats-layers-row-1");
  EXPECT_EQ(value("stats-layer-chosen"), "Hand");
  EXPECT_TRUE(has("stats-mark-auto"));
  // The button is there but disabled, so the click must send no command.
  w->click("#stats-mark-merged");
  EXPECT_TRUE(worker.taken().empty());
  // Dropping the mark sends no value for merged, and marking open sends false. The worker keeps
  // answering with the same report, so Hand stays merged by hand and both its buttons and the row
  // order outlast each mark.
  w->click("#stats-mark-auto");
  w->click("#stats-mark-open");

  // Found merged: both buttons, no way back to automatic.
  w->click("#stats-layers-row-0");
  EXPECT_EQ(value("stats-layer-chosen"), "Found");
  EXPECT_FALSE(has("stats-mark-auto"));
  w->click("#stats-mark-merged");

  // One thread takes the commands from the channel in the order of the clicks, so the marks can be
  // checked by position.
  const std::vector<cmd::Mark> marks = worker.taken();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0].layer, "l-hand");
  EXPECT_EQ(marks[0].merged, std::nullopt);
  EXPECT_EQ(marks[1].merged, false);
  EXPECT_EQ(marks[2].layer, "l-found");
  EXPECT_EQ(marks[2].project, "p1");
  EXPECT_EQ(marks[2].merged, true);
}

}  // namespace
}  // namespace korvale_desktop::statistics::sheet

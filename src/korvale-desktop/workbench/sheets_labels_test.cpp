// Every sheet and panel of the window at the size the guide is tried at,
// over names longer than their places: no label is cut at its side
// without an ellipsis, so a reader always sees that text goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvale-desktop/canvas/surface/ports/sheet_events.h"
#include "korvale-desktop/canvas/surface/surface.h"
#include "korvale-desktop/statistics/worker/worker.h"
#include "korvale-desktop/testing/layer_rig.h"
#include "korvale-desktop/testing/workbench_surface_rig.h"
#include "korvale-desktop/workbench/basics/actions.h"
#include "korvale-desktop/workbench/settings/sheet.h"
#include "korvale-desktop/workbench/workbench.h"
#include "platform/gui/testing/element_dump.h"
#include "platform/gui/testing/testing.h"

namespace korvale_desktop::workbench {
namespace {

using namespace std::chrono_literals;
using canvas::surface::CanvasSurface;
namespace report = usage_db::report;

// The role and the model stand both in the report's totals and in its task, so each is drawn in
// more than one kind of list.
const std::string kLongModel = "claude-opus-5-20260115-extended-thinking-preview";
const std::string kLongRole = "Reviewer of the billing service's database migrations";
const std::string kLongLayer = "Fix the login page's remember-me checkbox on narrow phones";

// Derives the other counts from one number. 13'200'000 tokens give 4'400'000 of output and
// 92'400'000 read from cache; the division drops the rest, so 100 gives 33.
usage_stats::metrics::Amount amount(std::uint64_t tokens, double cost) {
  return {
      .input = tokens, .output = tokens / 3, .cache_read = tokens * 7, .cache_write_unknown = tokens, .cost_usd = cost};
}

// A report whose every list holds a name longer than its place.
report::Report long_names() {
  report::Report r;
  r.by_role = {{kLongRole, amount(13'200'000, 812.55)}, {"", amount(2'000, 0.1)}};
  r.by_model = {{"claude_code", kLongModel, amount(13'100'000, 800.12)}, {"codex", "gpt-6-codex", amount(100, 0)}};
  // The id "fix-login" is shared by this entry, the layer's row and the task's layer_id, while the
  // long name stands in the layer's row alone. Change the id in all three together.
  r.by_layer = {{"fix-login", amount(12'000'000, 700)}};
  report::LayerStat layer;
  layer.row.project_id = "billing";
  layer.row.layer_id = "fix-login";
  layer.row.kind = "sub";
  layer.row.name = kLongLayer;
  r.layers = {layer};
  report::TaskStat task;
  task.row.task_key = "billing/task-1a2d23f0c9e84b5aa1f0c9e84b5aa1f0";
  task.row.kind = "delegated";
  task.row.status = "done";
  task.row.role = kLongRole;
  task.row.agent = "claude_code";
  task.row.layer_id = "fix-login";
  task.top_model = kLongModel;
  r.tasks = {task};
  // Written by hand, not summed from the lists above, so a change to one leaves the other as it
  // was.
  r.total = amount(13'202'100, 812.65);
  r.sessions = 3;
  return r;
}

// The statistics worker's place, answering every report with long names.
struct Statistics {
  Statistics() {
    // The channel is in place before the thread starts, and both are members initialised before
    // this body runs.
    service->set(channel);
    thread = std::thread([this] {
      // recv() gives nothing once the channel is closed, which ends the loop. Commands other than
      // Report are taken off the channel and get no reply.
      while (auto c = channel->recv()) {
        if (auto* asked = std::get_if<statistics::worker::cmd::Report>(&*c)) {
          (void)asked->reply.send(statistics::worker::ReportAnswer(std::optional<report::Report>(long_names())));
        }
      }
    });
  }
  // Closing comes first: the thread would otherwise wait in recv() and join() would never return.
  ~Statistics() {
    channel->close();
    thread.join();
  }
  sys::ChannelPtr<statistics::worker::Cmd> channel = sys::make_channel<statistics::worker::Cmd>();
  std::shared_ptr<statistics::worker::Service> service = std::make_shared<statistics::worker::Service>();
  // The running thread holds this struct's address, so the struct must stay where it was built.
  // The thread member rules out copying, and the declared destructor leaves it with no move
  // constructor.
  std::thread thread;
};

// Members are destroyed before the base, so the statistics thread has ended by the time the base
// rig takes itself down. The base is also built first, which lets project use its dir.
struct Rig : testing::WorkbenchSurfaceRig {
  Statistics statistics;
  std::filesystem::path project = dir / "app";
  Rig() {
    testing::make_repository(project);
    // Written before open(), so the file is there when the window starts. The adjacent raw strings
    // join into one line of JSON, with the space after "says" kept inside the text.
    test_support::write_file(dir / "agent-roles.json",
                             R"({"schema_version":2,"roles":[{"name":"Reviewer of the billing service's migrations",)"
                             R"("instructions":"Reads every migration of the billing service's database and says )"
                             R"(what it would break, table by table, before anyone runs it anywhere."}]})");
    open({.canvas_keys = true,
          .cloud_url = "http://127.0.0.1:9",
          .stats = statistics.service,
          .size = {1600, 1000},
          .roles = true});
    (void)settings_store->update([](desk::settings::Settings& s) { s.usage_stats.enabled = true; });
    with([&](Workbench& wb, gui::Cx<Workbench>& cx) { wb.projects().add_project_folder(project.string(), cx); });
    settle();
  }
};

using testing::emitted;

// One way to bring up a sheet: open acts on a newly built rig, and id is what must then be found.
// An empty holds asks only for the sheet itself.
struct Shown {
  std::string_view name;
  std::function<void(Rig&)> open;
  std::string_view id;
  // What must show, so that the long names are drawn at all.
  std::string_view holds = {};
};

// Built on the first call and kept. The order carries no meaning, since each entry gets its own
// rig; a new sheet is covered by adding an entry here.
const std::vector<Shown>& everything() {
  static const std::vector<Shown> all = {
      {"statistics: summary", [](Rig& r) { r.w().window().dispatch_action(actions::OpenStatistics{}); }, "#stats-sheet",
       "#stats-by-model-item-0"},
      {"statistics: layers",
       [](Rig& r) {
         r.w().window().dispatch_action(actions::OpenStatistics{});
         // The tabs can be clicked only once the sheet is drawn. They count from zero, so the
         // layers are 1, the tasks 2 and the trend 3.
         r.settle();
         r.click("#stats-tabs-1");
       },
       "#stats-sheet", "#stats-layers"},
      {"statistics: tasks",
       [](Rig& r) {
         r.w().window().dispatch_action(actions::OpenStatistics{});
         r.settle();
         r.click("#stats-tabs-2");
       },
       "#stats-sheet", "#stats-tasks"},
      {"statistics: trend",
       [](Rig& r) {
         r.w().window().dispatch_action(actions::OpenStatistics{});
         r.settle();
         r.click("#stats-tabs-3");
       },
       "#stats-sheet"},
      {"roles", [](Rig& r) { emitted<canvas::surface::OpenRoles>(r); }, "#roles-sheet", "#role-refused-0"},
      {"the role form",
       [](Rig& r) {
         emitted<canvas::surface::OpenRoles>(r);
         // Reaches the form by the sheet's own button. An OpenRoles with new_role set would get
         // there through the row's call to start() instead.
         r.click("#roles-add");
       },
       "#roles-sheet"},
      {"agent accounts", &emitted<canvas::surface::OpenAgentAccounts>, "#agent-accounts-sheet"},
      {"the account form",
       [](Rig& r) {
         emitted<canvas::surface::OpenAgentAccounts>(r);
         r.click("#acct-add");
       },
       "#agent-accounts-sheet"},
      {"settings", [](Rig& r) { r.w().window().dispatch_action(actions::OpenSettings{}); }, "#settings-sheet"},
      {"sync", &emitted<canvas::surface::OpenSync>, "#sync-sheet"},
      {"team", &emitted<canvas::surface::OpenTeam>, "#team-sheet"},
      {"about", &emitted<canvas::surface::OpenAbout>, "#about-sheet"},
      {"support", &emitted<canvas::surface::OpenSupport>, "#support-sheet"},
      {"privacy", &emitted<canvas::surface::OpenPrivacy>, "#privacy-sheet"},
      {"companion", &emitted<canvas::surface::OpenCompanion>, "#companion-sheet"},
      {"the usage panel", [](Rig& r) { r.click("#usage-chip"); }, "#usage-panel"},
  };
  return all;
}

// A failed ASSERT leaves the whole test, so later entries are not tried after a sheet that did not
// open. Cut labels are reported with ADD_FAILURE, which goes on, so one run lists them all.
TEST(SheetsLabels, NoLabelIsCutWithoutAnEllipsis) {
  for (const Shown& shown : everything()) {
    SCOPED_TRACE(shown.name);
    Rig rig;
    shown.open(rig);
    rig.settle();
    const auto sheet = rig.w().find(shown.id);
    ASSERT_TRUE(sheet) << "it did not open";
    if (!shown.holds.empty()) {
      ASSERT_TRUE(rig.w().find(shown.holds)) << shown.holds << " is not drawn";
    }
    // A table wider than its sheet scrolls across: the column at its edge
    // shows in part there, under the fade that says the table goes on.
    std::vector<gui::Bounds> fades;
    // Fades are gathered by the end of their id, so a new table's fade is known only if its id
    // ends the same way.
    for (const auto& node : gui::testing::find_all(rig.w().window(), "")) {
      if (node.id.ends_with("-fade-right")) fades.push_back(node.bounds);
    }
    // With a fade from 100 to 500 down and its right edge at 900, a line at 200 to 220 that runs
    // to 960 and is masked at 900.5 is let through. Masked at 700 it is a cell cut short inside
    // the table, and is reported.
    const auto at_a_fade = [&](const gui::testing::CutLine& cut) {
      return std::ranges::any_of(fades, [&](const gui::Bounds& fade) {
        return std::abs(cut.mask.right() - fade.right()) <= 1 && cut.line.right() > fade.right() &&
               cut.line.top() < fade.bottom() && cut.line.bottom() > fade.top();
      });
    };
    for (const gui::testing::CutLine& cut : gui::testing::cut_lines(rig.w().window())) {
      // Judged by position alone: a line that overlaps the sheet even in part counts, one that
      // merely touches its edge does not.
      const bool inside = cut.line.left() < sheet->bounds.right() && cut.line.right() > sheet->bounds.left() &&
                          cut.line.top() < sheet->bounds.bottom() && cut.line.bottom() > sheet->bounds.top();
      if (!inside || at_a_fade(cut)) continue;
      ADD_FAILURE() << "\"" << cut.text << "\" is cut: " << cut.line.size.width << " wide where " << cut.mask.size.width
                    << " show, at " << cut.line.left() << "," << cut.line.top();
    }
  }
}

}  // namespace
}  // namespace korvale_desktop::workbench

// The statistics sheet of the main window: a modal panel over the usage
// statistics of the current project or of all projects, over 7, 30 or 90
// days or all time, in four tabs, with export to files and layer marks by
// hand. The workbench builds it once, closed, renders it every frame and
// opens it on demand:
//
//   stats_ = cx.app().create<StatsSheet>(palette);
//   root.child(gui::view(stats_));
//   stats_.update(app, [&](StatsSheet& s, auto& cx) { s.open(project, cx); });
//
// The sheet never touches the store: it asks the statistics worker for a
// report and shows what comes back. Only the user's choices live here; every
// row, point and text is recomputed from the report at each render. UI
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "audit/action.h"
#include "platform/gui/window.h"
#include "ui_kit/data_table.h"
#include "ui_kit/motion.h"
#include "ui_tokens/palette.h"
#include "usage_db/report/record.h"

namespace korvale_desktop::statistics::worker {
class Service;
}

namespace korvale_desktop::statistics::sheet {

// Which statistics worker the sheet talks to (worker_cell.h).
struct WorkerCell;

using ui_kit::charts::data_table::SortState;
using Report = usage_db::report::Report;

// The current project given at open: its statistics key and display name.
struct Project {
  std::string id;
  std::string name;
  friend bool operator==(const Project&, const Project&) = default;
};

namespace loaded {
struct Loading {};
struct Nothing {};
struct Ready {
  std::shared_ptr<const Report> report;
};
struct Failed {
  std::string error;
};
}  // namespace loaded

// What the sheet holds of its last report request.
using Loaded = std::variant<loaded::Loading, loaded::Nothing, loaded::Ready, loaded::Failed>;

// The shown report, or none while loading, on nothing or on failure.
const Report* ready(const Loaded& loaded);

enum class RangeChoice : std::uint8_t {
  Last7Days,
  Last30Days,
  Last90Days,
  All,
};

enum class Tab : std::uint8_t {
  Summary,
  Layers,
  Tasks,
  Trend,
};

// The start of a range ending at now (Unix milliseconds); All starts at 0.
std::int64_t range_start(RangeChoice range, std::int64_t now_ms);

// True when the report holds no tokens and no layer rows.
bool empty_report(const Report& report);

// Asks the owner to open the settings sheet.
struct StatsEvent {};

class StatsSheet : public gui::Emits<StatsEvent> {
 public:
  using Cx = gui::Cx<StatsSheet>;

  StatsSheet(Cx& cx, const ui_tokens::Palette& palette);

  // An empty element while closed.
  gui::Element render(gui::Window& window, Cx& cx);

  // Shows the sheet for the current project (none: all projects) on its
  // Summary tab and asks for a new report; the range, sorts, chosen rows and
  // tab options stay as they were.
  void open(std::optional<Project> current, Cx& cx);
  // Asks the worker for a report of the current scope and range; only the
  // answer to the newest request is applied.
  void refresh(Cx& cx);
  // Marks the chosen layer merged (true), not merged (false) or drops the
  // hand-made mark (none), then asks for a new report.
  void mark(std::optional<bool> merged, Cx& cx);
  // Starts the leave.
  void close(Cx& cx);
  // Escape closes; every other key passes on.
  void key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx);

  // The header's listeners.
  void choose_scope(std::size_t index, Cx& cx);
  void choose_range(std::size_t index, Cx& cx);

  // Export…: a folder picker, then the export into a new dated folder there.
  void export_(gui::Window& window, Cx& cx);
  void export_into(const std::filesystem::path& folder, Cx& cx);

  // One text line, 12 pixels high, muted or faint.
  gui::Element text(std::string id, std::string text, bool faint) const;

  // Everything below the header: the reading, failed, off and empty states
  // or the tab bar and the open tab.
  gui::Element body(gui::Window& window, Cx& cx);
  gui::Element trend(const Report& report, gui::Window& window, Cx& cx);

  // The project filter of a request: none for all projects.
  std::optional<std::string> project_filter() const;
  // Whether detailed statistics are being collected now.
  bool collecting() const;

  std::optional<Project> project;
  Loaded loaded = loaded::Loading{};
  SortState layer_sort{.column = 7, .descending = true};
  SortState task_sort{.column = 10, .descending = true};  // by cost
  gui::FocusHandle focus;
  gui::FocusHandle layers_focus;
  gui::FocusHandle tasks_focus;
  ui_kit::motion::Sheet motion;
  std::optional<std::string> chosen_layer;
  std::optional<std::string> chosen_task;
  std::optional<std::string> message;
  ui_tokens::Palette palette;
  std::uint64_t generation = 0;
  bool all_projects = false;
  bool summary_cost = false;
  bool summary_table = false;
  bool trend_tokens_table = false;
  bool trend_cost_table = false;
  bool only_trouble = false;
  std::uint8_t task_kind = 0;
  RangeChoice range = RangeChoice::Last30Days;
  Tab tab = Tab::Summary;

  // The worker the sheet talks to; none: a cell no worker runs in.
  const WorkerCell* worker_cell = nullptr;
  mutable std::shared_ptr<worker::Service> no_worker;
  // The detailed-statistics switch, read at every render; off when none is
  // given.
  std::function<bool()> statistics_on;
  // The title of the node a peer id names, as its canvas shows it ("B"),
  // asked once per peer and report.
  std::function<std::optional<std::string>(std::string_view peer)> node_titles;
  std::optional<std::string> node_title(const std::string& peer);
  // Where a successful export is recorded: the desktop's audit log.
  std::function<void(audit::Action)> audit;
  // How long an answer is waited for.
  std::chrono::milliseconds report_wait{60'000};
  std::chrono::milliseconds export_wait{300'000};

 private:
  // node_titles' answers for the report shown.
  std::map<std::string, std::optional<std::string>> titles_;
  // The keyboard goes to the sheet at the next frame after an open.
  bool focus_pending_ = false;
};

}  // namespace korvale_desktop::statistics::sheet

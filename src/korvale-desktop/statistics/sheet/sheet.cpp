// The statistics sheet's state changes: open and close, the report request
// cycle with its generation, the scope and range listeners, layer marks and
// the keys.
#include "korvale-desktop/statistics/sheet/sheet.h"

#include <limits>
#include <utility>

#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::statistics::sheet {

namespace {

using worker::ReportAnswer;

// Starts in lower case because the sheet's body puts it after "Statistics could not be read: ".
constexpr std::string_view kNoAnswer = "the statistics did not answer";

// The wall clock in Unix milliseconds: 0 before 1970, the largest value when
// it does not fit.
std::int64_t wall_now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  // Floating point keeps the conversion itself from overflowing, so the range can be tested before
  // the cast to an integer.
  const auto ms = duration_cast<duration<long double, std::milli>>(since).count();
  if (ms >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return static_cast<std::int64_t>(ms);
}

}  // namespace

// Gives null in every state but Ready. The pointer is borrowed: it may dangle once `loaded` is
// replaced, so whoever needs it longer must hold the shared pointer.
const Report* ready(const Loaded& loaded) {
  const auto* r = std::get_if<loaded::Ready>(&loaded);
  return r ? r->report.get() : nullptr;
}

// Counts back in days of exactly 86,400,000 ms, so 7 days are 604,800,000 ms and the start is not
// moved to midnight. All starts at 0, the beginning of 1970.
std::int64_t range_start(RangeChoice range, std::int64_t now_ms) {
  std::int64_t back = 0;
  switch (range) {
    case RangeChoice::Last7Days: back = 604'800'000; break;
    case RangeChoice::Last30Days: back = 2'592'000'000; break;
    case RangeChoice::Last90Days: back = 7'776'000'000; break;
    case RangeChoice::All: return 0;
  }
  return now_ms - back;
}

// A report with layers but no tokens is not empty: its layers still have rows to show.
bool empty_report(const Report& report) {
  return report.total.tokens() == 0 && report.layers.empty();
}

StatsSheet::StatsSheet(Cx& cx, const ui_tokens::Palette& p)
    : focus(cx.focus_handle()), layers_focus(cx.focus_handle()), tasks_focus(cx.focus_handle()), palette(p) {}

// A callback that was never set counts as off, and calling it unset would throw.
bool StatsSheet::collecting() const { return statistics_on && statistics_on(); }

// No value means all projects. A value guarantees that `project` is set, which the export relies
// on when it reads the project's name.
std::optional<std::string> StatsSheet::project_filter() const {
  if (all_projects || !project) return std::nullopt;
  return project->id;
}

void StatsSheet::open(std::optional<Project> current, Cx& cx) {
  // Must come before the move below, which leaves `current` without a dependable value.
  all_projects = !current.has_value();
  project = std::move(current);
  tab = Tab::Summary;
  message.reset();
  motion.open();
  focus_pending_ = true;
  cx.notify();
  refresh(cx);
}

// Sends one request and waits for its answer in the background. Calls may overlap, and
// `generation` makes sure that only the latest one changes the sheet.
void StatsSheet::refresh(Cx& cx) {
  // One reading of the clock serves both ends, so the range has exactly the chosen length.
  const std::int64_t now = wall_now();
  const std::int64_t from = range_start(range, now);
  // Raised before sending, so a request that cannot be handed over also makes older answers void.
  const std::uint64_t mine = ++generation;

  // Shared with the background wait, so the channel outlives this function.
  auto answer = std::make_shared<sys::OneShot<ReportAnswer>>();
  const worker::Sent sent = worker_of(*this).send(worker::cmd::Report{
      .project = project_filter(), .from_ms = from, .to_ms = now, .reply = answer->sender()});
  if (sent != worker::Sent::Handed) {
    loaded = loaded::Nothing{};
    cx.notify();
    return;
  }
  // A report already on show stays until the new answer arrives. "Reading" appears only when there
  // is none.
  if (!ready(loaded)) loaded = loaded::Loading{};
  cx.notify();

  cx.spawn_background([answer, wait = report_wait] { return answer->wait_for(wait); })
      .then(cx.weak(), [mine](StatsSheet& sheet, std::optional<ReportAnswer> got, Cx& c) {
        // A newer request is on its way: its answer is the one to show.
        if (sheet.generation != mine) return;
        // Four outcomes: no answer within the wait, an error from the worker, a report, or an
        // answer without one. The last is not a failure and leads to the empty or off text.
        if (!got) {
          sheet.loaded = loaded::Failed{std::string(kNoAnswer)};
        } else if (!got->has_value()) {
          sheet.loaded = loaded::Failed{got->error().text()};
        } else if (**got) {
          // A new object is made instead of changing the old one, so a render that still holds the
          // old report is not disturbed.
          sheet.loaded = loaded::Ready{std::make_shared<const Report>(std::move(***got))};
          sheet.titles_.clear();  // nodes renamed meanwhile are named anew
        } else {
          sheet.loaded = loaded::Nothing{};
        }
        c.notify();
      })
      .detach();
}

std::optional<std::string> StatsSheet::node_title(const std::string& peer) {
  if (!node_titles) return std::nullopt;
  auto it = titles_.find(peer);
  // An empty result is stored too, so a node without a title is looked up once and not on every
  // render, until the next report clears the store.
  if (it == titles_.end()) it = titles_.emplace(peer, node_titles(peer)).first;
  return it->second;
}

void StatsSheet::choose_scope(std::size_t index, Cx& cx) {
  // Index 1 is all projects. Without a project, any index means the same.
  all_projects = !project || index == 1;
  // The chosen layer and task may not exist in the new scope, so both choices are dropped before
  // the new request.
  chosen_layer.reset();
  chosen_task.reset();
  refresh(cx);
}

void StatsSheet::choose_range(std::size_t index, Cx& cx) {
  // Holds the index at 3, so that 9 also gives the last range.
  range = static_cast<RangeChoice>(std::min<std::size_t>(index, 3));
  refresh(cx);
}

void StatsSheet::mark(std::optional<bool> merged, Cx& cx) {
  const Report* report = ready(loaded);
  if (!report || !chosen_layer) return;
  const usage_db::report::LayerStat* row = nullptr;
  // The layer is looked up in the report because the mark needs the project it belongs to, which
  // the sheet's own scope does not tell when all projects are shown.
  for (const auto& layer : report->layers) {
    if (layer.row.layer_id == *chosen_layer) {
      row = &layer;
      break;
    }
  }
  // A choice that the current report no longer contains sends nothing.
  if (!row) return;
  (void)worker_of(*this).send(worker::cmd::Mark{.project = row->row.project_id, .layer = *chosen_layer, .merged = merged});
  // Commands are handled in arrival order: this report already shows the mark.
  refresh(cx);
}

void StatsSheet::close(Cx& cx) {
  motion.dismiss(cx, [](StatsSheet& s) -> ui_kit::motion::Sheet& { return s.motion; });
}

void StatsSheet::key_down(const gui::KeyDownEvent& event, gui::Window& window, Cx& cx) {
  // Other keys return before the event is stopped, so they still reach handlers further out.
  if (event.keystroke.key != "escape") return;
  close(cx);
  window.stop_propagation();
}

}  // namespace korvale_desktop::statistics::sheet

/*
 * Runs every sheet from the table returned by rows(): a row says when its sheet is made, which
 * request or settings event names it, and how it opens. Requests from the surface and direct calls
 * both end in open_sheet, and the sheets share one State holding their handles, views and
 * subscriptions.
 */
#include "korvale-desktop/workbench/sheet_hosts/sheet_host.h"

#include <cassert>

#include "korvale-desktop/statistics/sheet/worker_cell.h"
#include "korvale-desktop/workbench/sheet_hosts/sheet_rows.h"

namespace korvale_desktop::workbench::sheet_hosts {

// The cell reads deps.stats, not d, which has been moved from by then; stats must not be null.
SheetHost::State::State(gui::App& a, gui::Window& w, SheetDeps d)
    : app(a),
      window(w),
      window_alive(w.liveness()),
      deps(std::move(d)),
      stats_cell(std::make_unique<statistics::sheet::WorkerCell>(statistics::sheet::WorkerCell{*deps.stats})) {}

SheetHost::State::~State() = default;

// Does nothing for a sheet already made, so it can be called before each opening.
void make_sheet(SheetHost::State& s, Sheet sheet) {
  if (s.handles[index(sheet)].has_value()) return;
  rows()[index(sheet)].make(s);
}

void open_sheet(SheetHost::State& s, Sheet sheet, const void* request) {
  const Row& row = rows()[index(sheet)];
  if (row.made == Made::WhenAsked) make_sheet(s, sheet);
  // Still empty when the row wasn't made, as with the account panel without a service.
  if (!s.handles[index(sheet)].has_value()) return;
  row.open(s, request);
}

SheetHost::SheetHost(gui::App& app, gui::Window& window, SheetDeps deps)
    : state_(std::make_shared<State>(app, window, std::move(deps))) {
  // Set before the first make call, so that makers can use it.
  state_->self = state_;
  for (const Row& row : rows()) {
    // Handles are indexed by the enum, so the table must list its rows in the enum's order.
    assert(&row == &rows()[index(row.sheet)]);
    if (row.made == Made::WithWindow) make_sheet(*state_, row.sheet);
  }
  // A second pass, so these makers find the sheets made with the window already there.
  for (const Row& row : rows()) {
    if (row.made == Made::WithService) make_sheet(*state_, row.sheet);
  }
}

SheetHost::~SheetHost() = default;

void SheetHost::hear(gui::EntityId surface) {
  state_->requests.clear();
  if (surface == 0) return;
  for (const Row& row : rows()) {
    if (!row.request) continue;
    state_->requests.push_back(state_->app.subscribe_raw(
        surface, *row.request, [weak = std::weak_ptr(state_), sheet = row.sheet](const void* event, gui::App& app) {
          auto state = weak.lock();
          if (!state) return;
          open_sheet(*state, sheet, event);
          if (state->deps.redraw) state->deps.redraw(app);
        }));
  }
}

void SheetHost::open(Sheet sheet) { open_sheet(*state_, sheet); }

std::optional<Sheet> SheetHost::opened_by(settings::SettingsEvent event) {
  for (const Row& row : rows()) {
    if (row.from_settings == event) return row.sheet;
  }
  return std::nullopt;
}

void SheetHost::draw(gui::Block& root) const {
  // Later views are added above earlier ones; empty ones are skipped.
  for (const gui::AnyView& view : state_->views) {
    if (view) root.child(gui::view(view));
  }
}

const std::any& SheetHost::slot(std::size_t i) const { return state_->handles[i]; }

}  // namespace korvale_desktop::workbench::sheet_hosts

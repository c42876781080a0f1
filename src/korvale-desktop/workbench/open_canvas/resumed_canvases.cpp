#include "korvale-desktop/workbench/open_canvas/resumed_canvases.h"

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/open.h"
#include "korvale-desktop/canvas/saving/saving.h"

namespace korvale_desktop::workbench {

namespace {

constexpr const char* kLog = "korvale_desktop::workbench";

// A canvas key of the canvas: its bridge key, alone or with "@{layer}".
bool of_canvas(std::string_view key, std::string_view canvas) {
  return key.starts_with(canvas) && (key.size() == canvas.size() || key[canvas.size()] == '@');
}

}  // namespace

void ResumedCanvases::hold(std::shared_ptr<canvas::CanvasView> view) {
  if (!view) return;
  const std::string key = view->canvas_key();
  drop(key);
  views_.emplace(key, std::move(view));
}

void ResumedCanvases::pass() {
  for (auto it = views_.begin(); it != views_.end();) {
    canvas::CanvasView& view = *it->second;
    // As on show: a hub connected again has its terminals asked for again,
    // and launches held for a machine go once it is back.
    view.agents().follow_reconnect();
    // Read before the news: a terminal the hub attached was confirmed to it
    // before, so the news taken next holds its launch.
    const bool settled = view.agents().settled();
    view.agents().take_hub_news();
    if (!settled) {
      ++it;
      continue;
    }
    diag::info(kLog, "canvas not shown runs its terminals again", {{"canvas", it->first}});
    (void)view.saving().flush();
    it = views_.erase(it);
  }
}

void ResumedCanvases::tick(Clock::time_point now) {
  for (auto& [key, view] : views_) view->agents().settle(now);
}

void ResumedCanvases::sync_terminals() {
  for (auto& [key, view] : views_) view->agents().sync_terminals();
}

void ResumedCanvases::drop(std::string_view key) {
  const auto found = views_.find(key);
  if (found == views_.end()) return;
  (void)found->second->saving().flush();
  views_.erase(found);
}

void ResumedCanvases::each_of(const model::registry::VirtualCanvas& entry,
                              const std::function<void(canvas::CanvasView&)>& act) {
  const std::string canvas = canvas::bridge_key(entry);
  for (auto& [key, view] : views_) {
    if (of_canvas(key, canvas)) act(*view);
  }
}

void ResumedCanvases::flush(const model::registry::VirtualCanvas& entry) {
  each_of(entry, [](canvas::CanvasView& view) { (void)view.saving().flush(); });
}

void ResumedCanvases::close(const model::registry::VirtualCanvas& entry) {
  each_of(entry, [](canvas::CanvasView& view) { view.saving().close_down(); });
  const std::string canvas = canvas::bridge_key(entry);
  std::erase_if(views_, [&](const auto& held) { return of_canvas(held.first, canvas); });
}

void ResumedCanvases::flush_all() {
  for (auto& [key, view] : views_) (void)view->saving().flush();
}

}  // namespace korvale_desktop::workbench

// The small per-host records the canvases read: which canvas layers are
// open here, which terminals run which agent, and the tasks queued for a
// canvas.
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/worker.h"

namespace korvale_desktop::machines::terminal_hub {

void CanvasNews::register_canvas(std::string layer_prefix) const {
  inner_->canvases.with([&](auto& canvases) { canvases.insert(std::move(layer_prefix)); });
}

void CanvasNews::unregister_canvas(std::string_view layer_prefix) const {
  inner_->canvases.with([&](auto& canvases) { canvases.erase(std::string(layer_prefix)); });
}

void Terminals::mark_agent(std::string key, std::string agent) const {
  inner_->marks.with([&](auto& marks) { marks.insert_or_assign(std::move(key), std::move(agent)); });
}

void Terminals::unmark_agent(std::string_view key) const {
  inner_->marks.with([&](auto& marks) { marks.erase(std::string(key)); });
}

bool Terminals::marked(std::string_view key) const {
  return inner_->marks.with([&](const auto& marks) { return marks.contains(std::string(key)); });
}

std::vector<MarkedAgent> Terminals::marked_agents() const {
  // The one place that holds three hub locks: marks, views, launched_at.
  auto marks = inner_->marks.lock();
  auto views = inner_->views.lock();
  auto launched_at = inner_->launched_at.lock();
  std::vector<MarkedAgent> out;
  for (const auto& [key, agent] : *marks) {
    if (auto it = views->find(key); it != views->end() && !it->second->lock()->status.running()) continue;
    std::optional<std::uint64_t> at;
    if (auto it = launched_at->find(key); it != launched_at->end()) at = it->second;
    out.push_back(MarkedAgent{key, agent, at});
  }
  return out;
}

std::vector<host_wire::bridge::QueuedTask> CanvasNews::queued(std::string_view layer_prefix) const {
  return inner_->queued.with([&](auto& queued) -> std::vector<host_wire::bridge::QueuedTask> {
    auto it = queued.find(std::string(layer_prefix));
    return it == queued.end() ? std::vector<host_wire::bridge::QueuedTask>{} : it->second;
  });
}

}  // namespace korvale_desktop::machines::terminal_hub

// Deleting nodes whose terminals run a job: the host says which terminals
// run one, the user is asked before those jobs are stopped, and an undo
// that brings such a node back says that only a new shell comes with it.
#include <algorithm>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/view_state.h"

namespace korvale_desktop::canvas {
namespace {

namespace ctl = app_core::canvas::controller;

// The node ids the commands remove.
std::vector<NodeId> removed_by(const std::vector<app_core::AppCommand>& commands) {
  std::vector<NodeId> ids;
  for (const auto& command : commands) {
    if (const auto* deleting = std::get_if<app_core::command::DeleteNodes>(&command)) {
      ids.insert(ids.end(), deleting->ids.begin(), deleting->ids.end());
    }
  }
  return ids;
}

std::string question(size_t jobs) {
  return jobs == 1 ? std::string("Delete 1 running terminal?") : fmt::format("Delete {} running terminals?", jobs);
}

}  // namespace

void CanvasView::request_delete() {
  auto commands = controller_.action(document(), ctl::action::DeleteSelection{});
  if (commands.empty()) return;
  std::vector<NodeId> running;
  for (const NodeId id : removed_by(commands)) {
    const auto* node = document().find_node(id);
    if (node && node->kind == model::NodeKind::Terminal && this->running(id)) running.push_back(id);
  }
  // A later request replaces one still waiting for its answer.
  impl_->job_check.reset();
  if (running.empty()) {
    apply(std::move(commands));
    return;
  }
  std::vector<std::string> keys;
  for (const NodeId id : running) keys.push_back(peer_id(id));
  impl_->job_check =
      Impl::JobCheck{std::move(commands), std::move(running), deps_.hub.foreground_jobs(std::move(keys)),
                     Clock::now() + kJobCheckLimit};
  settle_delete();
}

void CanvasView::settle_delete() {
  auto& check = impl_->job_check;
  if (!check) return;
  sys::RecvStatus status = sys::RecvStatus::Ok;
  auto answer = check->answer.wait_for(std::chrono::milliseconds(0), &status);
  if (!answer && status == sys::RecvStatus::Timeout && Clock::now() < check->deadline) return;
  // No answer (none in time, or the hub dropped the question): every
  // running terminal counts as running a job.
  std::vector<NodeId> stops;
  for (const NodeId id : check->running) {
    bool holds = true;
    if (answer) {
      if (auto held = answer->find(peer_id(id)); held != answer->end()) holds = held->second;
    }
    if (holds) stops.push_back(id);
  }
  auto commands = std::move(check->commands);
  check.reset();
  if (stops.empty()) {
    apply(std::move(commands));
    return;
  }
  diag::info(kLog, "delete asks first", {{"jobs", stops.size()}});
  pending_ = Pending{question(stops.size()), "Their processes will be stopped. This cannot be undone.",
                     "Delete (Enter)", std::move(commands), std::move(stops)};
  if (deps_.redraw) deps_.redraw();
}

void CanvasView::resolve_pending(bool accept) {
  auto asked = std::exchange(pending_, std::nullopt);
  if (!asked) return;
  if (accept) {
    for (const NodeId id : asked->stops) {
      if (const auto* node = document().find_node(id)) impl_->stopped_jobs[id] = node->title;
    }
    apply(std::move(asked->commands));
  } else if (deps_.redraw) {
    deps_.redraw();
  }
}

std::optional<std::string> CanvasView::tell_restored() {
  std::vector<std::string> back;
  for (auto it = impl_->stopped_jobs.begin(); it != impl_->stopped_jobs.end();) {
    if (document().find_node(it->first)) {
      back.push_back(it->second);
      it = impl_->stopped_jobs.erase(it);
    } else {
      ++it;
    }
  }
  if (back.empty()) return std::nullopt;
  const std::string text =
      back.size() == 1
          ? fmt::format("{} is back with a new shell: the program that ran in it was stopped and is not brought back.",
                        back[0])
          : fmt::format("{} are back with new shells: the programs that ran in them were stopped and are not brought "
                        "back.",
                        fmt::join(back, ", "));
  diag::info(kLog, "terminal restored without its job", {{"notice", text}});
  notice_ = text;
  return text;
}

}  // namespace korvale_desktop::canvas

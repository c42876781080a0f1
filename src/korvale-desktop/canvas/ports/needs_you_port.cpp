// The needs-you list and the node labels as the canvas surface reads them
// from the canvas view: the waiting terminals, answering one of them, and
// what the host reports of a node's agent.
#include <algorithm>
#include <chrono>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agent_sheet/view.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/approvals/approvals.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/surface/node_label.h"
#include "korvale-desktop/canvas/ports/view_port.h"

namespace korvale_desktop::canvas {

std::vector<surface::Waiting> ViewPort::waiting() {
  std::vector<surface::Waiting> out;
  // The list is read as a frame is drawn: what each question's screen asks
  // in it is what a press may answer once it has stood.
  auto& approvals = view_->agents().approvals();
  approvals.frame(std::chrono::steady_clock::now());
  for (auto& w : approvals.waiting()) {
    out.push_back({std::move(w.title), std::move(w.label), std::move(w.prompt), w.answerable, w.node,
                   static_cast<surface::WaitKind>(w.kind)});
  }
  return out;
}

bool ViewPort::answer_waiting(model::NodeId node, const std::optional<std::string>& prompt, bool approve) {
  auto answered = view_->agents().approvals().answer(node, prompt, approve, std::chrono::steady_clock::now());
  // Held while its screen is drawn, it is said once judged.
  if (!answered && answered.error().why != agents::approvals::Refusal::Why::Held) {
    diag::info("canvas", "answer on the list not typed",
               {{"why", answered.error().words()}, {"detail", answered.error().detail}});
    view_->notice().show(answered.error().words());
  }
  return answered.has_value();
}

std::string ViewPort::node_label(const model::StoredNode& node) {
  surface::LabelFacts facts;
  if (node.kind == model::NodeKind::Terminal) {
    if (auto hub = view_->machines().hub_for(node.id)) {
      if (auto status = hub->attention(view_->peer_id(node.id))) facts.state = status->state;
    }
  }
  if (auto note = view_->agents().node_note(node.id); note && note->kind == NodeNote::Kind::NotLaunched) {
    facts.start_note = note->text;
  }
  return surface::node_label(node, facts);
}

std::string ViewPort::ago(uint64_t then_ms) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return agent_sheet::ago(static_cast<int64_t>(then_ms), now.count());
}

}  // namespace korvale_desktop::canvas

// Stamping a saved arrangement onto the canvas: one core command places
// every node and wire (one undo takes them all away again), then the notes
// get their texts and the terminals start.
#include "korvale-desktop/canvas/arrangements/canvas_arrangements.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"

namespace korvale_desktop::canvas {

namespace ma = model::arrangement;
namespace ctl = app_core::canvas::controller;
using model::NodeId;

namespace {

constexpr std::string_view kLog = "canvas";

// The arrangement's width and height from its origin; never negative.
app_core::Point extent(const ma::Arrangement& arrangement) {
  float w = 0;
  float h = 0;
  for (const ma::ArrangementNode& saved : arrangement.nodes) {
    const float right = saved.node.x + saved.node.width;
    const float bottom = saved.node.y + saved.node.height;
    if (!std::isnan(right)) w = std::max(w, right);
    if (!std::isnan(bottom)) h = std::max(h, bottom);
  }
  return {w, h};
}

// Where an arrangement of size `size` goes without a point: centred in the
// view, or right of everything, level with the topmost node, when that
// rectangle touches a node.
app_core::Point place_in_view(const model::WorkspaceDocument& doc, const ctl::CanvasController& c,
                              app_core::Point size) {
  const float zoom = c.camera.zoom > 0 ? c.camera.zoom : 1;
  const app_core::Point centre{c.camera.x + c.viewport_size.width / zoom / 2,
                               c.camera.y + c.viewport_size.height / zoom / 2};
  const app_core::Point t{centre.x - size.x / 2, centre.y - size.y / 2};
  const bool taken = std::ranges::any_of(doc.nodes, [&](const model::StoredNode& n) {
    return t.x <= n.x + n.width && t.x + size.x >= n.x && t.y <= n.y + n.height && t.y + size.y >= n.y;
  });
  if (!taken) return t;
  float right = doc.nodes.front().x + doc.nodes.front().width;
  float top = doc.nodes.front().y;
  for (const model::StoredNode& n : doc.nodes) {
    right = std::max(right, n.x + n.width);
    top = std::min(top, n.y);
  }
  return {right + 96, top};
}

}  // namespace

std::string CanvasArrangements::stamp_arrangement(std::string_view id, std::optional<app_core::Point> at) {
  if (!deps_.state_root) return "That arrangement is gone";
  std::optional<ma::Arrangement> found;
  for (desk::arrangements::Entry& e : desk::arrangements::all(*deps_.state_root)) {
    if (e.id == id) {
      found = std::move(e.arrangement);
      break;
    }
  }
  if (!found) return "That arrangement is gone";
  if (desk::arrangements::is_team_id(id)) {
    // Another member's agents: nothing of them runs until the user starts
    // it here, and a launch that could run anything asks first.
    for (ma::ArrangementNode& saved : found->nodes) {
      if (saved.node.kind == model::NodeKind::Terminal) saved.node.draft = true;
    }
    ma::mark_foreign(*found);
  }
  const app_core::Point size = extent(*found);
  const app_core::Point corner = at ? app_core::Point{at->x - size.x / 2, at->y - size.y / 2}
                                    : place_in_view(document(), deps_.controller, size);
  std::vector<std::optional<std::string>> texts;
  texts.reserve(found->nodes.size());
  for (const ma::ArrangementNode& saved : found->nodes) texts.push_back(saved.note_text);
  const std::string name = found->name;

  auto [result, events] = deps_.dispatch(app_core::command::InsertArrangement{std::move(*found), corner});
  if (!result) return result.error().to_string();
  std::vector<NodeId> ids;
  if (const auto* inserted = std::get_if<app_core::ok::Inserted>(&*result)) ids = inserted->ids;
  for (size_t i = 0; i < ids.size() && i < texts.size(); ++i) {
    if (!texts[i]) continue;
    if (auto written = deps_.write_note(ids[i], *texts[i]); !written) {
      diag::warn(kLog, "stamped note text not written", {{"node", ids[i].value}, {"error", written.error()}});
    }
  }
  deps_.controller.sync(document());
  deps_.controller.selection = std::set<NodeId>(ids.begin(), ids.end());
  deps_.sync_terminals();
  if (!at) deps_.apply(deps_.controller.action(document(), ctl::action::FitSelection{}));
  if (deps_.redraw) deps_.redraw();
  return fmt::format("Stamped \"{}\"", name);
}

}  // namespace korvale_desktop::canvas

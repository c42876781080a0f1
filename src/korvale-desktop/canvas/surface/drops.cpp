// Files dropped from the desktop onto the canvas, and files or a picture
// pasted into a terminal or onto the canvas: all are shared with the
// canvas's agents through the share port. A drop on a terminal gives it the
// keyboard and has the stored paths typed into it; a drop or paste
// elsewhere adds cards at that point.
#include "app_core/canvas/canvas_hit.h"
#include "korvale-desktop/canvas/surface/surface.h"

namespace korvale_desktop::canvas::surface {

namespace {

// The copied files in clipboard order, else its picture; its text is
// never shared.
std::vector<share::Item> shared_items(gui::ClipboardItem item) {
  std::vector<share::Item> items;
  for (std::string& path : item.paths) items.emplace_back(share::item::Path{std::move(path)});
  if (items.empty() && item.image) {
    auto& [format, bytes] = *item.image;
    items.emplace_back(share::item::Image{format, std::string(bytes.begin(), bytes.end())});
  }
  return items;
}

}  // namespace

void CanvasSurface::files_dropped(const std::vector<std::string>& paths, gui::Point at, gui::Window& window,
                                  gui::Cx<CanvasSurface>& cx) {
  if (paths.empty()) return;
  namespace hit = app_core::canvas::hit;
  const auto& doc = document_->session().core.document();
  const auto& camera = document_->controller().camera;
  std::optional<model::NodeId> target;
  const hit::Hit h = hit::hit_test(doc, camera, std::nullopt, at.x, at.y);
  if (const auto* n = std::get_if<hit::Node>(&h)) {
    const model::StoredNode* node = doc.find_node(n->id);
    if (node != nullptr && node->kind == model::NodeKind::Terminal) target = node->id;
  }
  if (target) focus_terminal(*target, window, cx);
  std::vector<share::Item> items;
  items.reserve(paths.size());
  for (const std::string& path : paths) items.emplace_back(share::item::Path{path});
  std::optional<app_core::Point> point;
  if (!target) point = camera.to_canvas({at.x, at.y});
  if (ports_.share) ports_.share->share_files(target, point, std::move(items));
  cx.notify();
}

bool CanvasSurface::share_clipboard(model::NodeId node, gui::ClipboardItem item) {
  std::vector<share::Item> items = shared_items(std::move(item));
  if (items.empty()) return false;
  if (ports_.share) ports_.share->share_files(node, std::nullopt, std::move(items));
  return true;
}

void CanvasSurface::paste_onto_canvas(gui::Window& window, gui::Cx<CanvasSurface>& cx) {
  if (!area_ || !ports_.share) return;
  auto item = window.app().read_clipboard();
  if (!item) return;
  std::vector<share::Item> items = shared_items(std::move(*item));
  if (items.empty()) return;
  // Where the pointer is over the canvas, else the middle of the view: the
  // cards show where the user looks.
  const gui::Point pointer = window.mouse_position();
  const gui::Point at = area_->contains(pointer) ? pointer : area_->center();
  ports_.share->share_files(std::nullopt, document_->controller().camera.to_canvas({at.x, at.y}), std::move(items));
  cx.notify();
}

}  // namespace korvale_desktop::canvas::surface

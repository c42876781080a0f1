// The canvas surface's in-place rename: a single-line title field over the
// node, made when a rename starts and gone when it ends. A new title goes
// through the one command road, so the core checks it (an empty or blank
// title is refused with its notice and the old title stays) and undo
// covers it. A portal's address is edited the same way over its band.
#include <string_view>
#include <utility>

#include "app_core/canvas/field_place.h"
#include "app_core/names.h"
#include "bridge_core/safe_text.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"

namespace korvale_desktop::canvas::surface::rename {

namespace tf = ui_kit::text_field;
using model::NodeKind;

std::optional<RenameStart> Rename::start(model::NodeId id) {
  const model::StoredNode* node = document_->session().core.document().find_node(id);
  if (node == nullptr) return std::nullopt;
  // Labels and text blocks are their words: those are edited instead.
  if (node->kind == NodeKind::Label || node->kind == NodeKind::TextBlock) return WordsAsked{id};
  if (node->locked || node->kind == NodeKind::Rectangle || node->kind == NodeKind::Stroke) return std::nullopt;
  // A rename already open is replaced, never stored.
  renaming = Renaming{id, node->title, ++starts};
  return Started{};
}

std::optional<RenameStart> Rename::start_address(model::NodeId id, gui::Window& window) {
  const model::StoredNode* node = document_->session().core.document().find_node(id);
  if (node == nullptr || node->kind != NodeKind::Portal || node->locked) return std::nullopt;
  renaming = Renaming{id, node->portal_url.value_or(""), ++starts, true};
  window.blur();
  return Started{};
}

std::optional<RenameStart> Rename::start(model::NodeId id, gui::Window& window) {
  auto started = start(id);
  // The field is made by the next frame. Taking the keyboard off the canvas
  // now makes the window draw that frame before it hands over the next key,
  // so keys typed right after F2 reach the field instead of the canvas.
  if (started && std::holds_alternative<Started>(*started)) window.blur();
  return started;
}

std::optional<Ended> Rename::finish(bool commit, gui::Window& window, gui::App& app) {
  auto ended = std::exchange(renaming, std::nullopt);
  if (!ended) return std::nullopt;
  std::string text = title_field ? title_field->read(app).state.text : ended->title;
  subscription = {};
  title_field.reset();
  window.focus(canvas_focus);
  std::optional<std::string> refused;
  if (commit && ended->address) {
    const std::string address(app_core::names::trim(text));
    const model::StoredNode* node = document_->session().core.document().find_node(ended->node);
    // The host refuses other schemes too; saying so here keeps a refused
    // address out of the canvas file. An empty one clears the address and
    // sends the page nowhere.
    if (!address.empty() && !bridge_core::safe_text::portal_address_ok(address)) {
      refused = std::string(bridge_core::safe_text::kPortalAddressRefusal);
    } else {
      const auto viewport = node ? node->portal_viewport : std::nullopt;
      refused = document_->apply({app_core::command::OpenPortalPage{ended->node, address, viewport}});
      if (!refused && !address.empty() && portals_) {
        portals_->portal_input(ended->node, bridge_wire::portal::PortalOp::Navigate{address});
      }
    }
  } else if (commit) {
    const std::string trimmed(app_core::names::trim(text));
    const model::StoredNode* node = document_->session().core.document().find_node(ended->node);
    // Only a change is a step of its own; a node gone meanwhile is the
    // core's to refuse.
    if (node == nullptr || node->title != trimmed) {
      refused = document_->apply({app_core::command::RenameNode{ended->node, trimmed}});
    }
  }
  return Ended{std::move(refused)};
}

std::optional<Ended> Rename::event(const tf::TextFieldEvent& e, gui::Window& window, gui::App& app) {
  switch (e.kind) {
    case tf::TextFieldEvent::Submit:
      return finish(true, window, app);
    case tf::TextFieldEvent::Cancel:
      return finish(false, window, app);
    case tf::TextFieldEvent::SubmitAlt:
    case tf::TextFieldEvent::Changed:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<gui::Element> Rename::view(const std::optional<gui::Bounds>& area, gui::Window& window, gui::App& app) {
  if (!renaming) return std::nullopt;
  const model::StoredNode* node = document_->session().core.document().find_node(renaming->node);
  // A node gone meanwhile (an undo, an agent's change) draws no field; the
  // rename stays until it ends.
  if (node == nullptr || !area) return std::nullopt;
  if (!title_field || serial != renaming->serial) {
    const auto pal = document_->palette();
    auto field = app.create<tf::TextField>(renaming->title, renaming->address ? kAddressLimit : kTitleLimit, pal,
                                           renaming->address ? kAddressFieldTextSize : kTitleFieldTextSize);
    // The whole title selected: typing replaces it, an arrow key keeps it.
    field.update(app, [&, address = renaming->address](tf::TextField& f, gui::Cx<tf::TextField>& fcx) {
      f.with_label(address ? "Portal address" : "Node title");
      f.set_text(renaming->title, fcx);
    });
    // The field's Enter and Escape, while the window is there, reach the
    // rename through the surface.
    subscription =
        app.subscribe_raw(field.id(), typeid(tf::TextFieldEvent),
                          [reach = reach, win = &window, alive = window.liveness()](const void* event, gui::App& app) {
                            if (alive.expired() || !reach) return;
                            const auto& e = *static_cast<const tf::TextFieldEvent*>(event);
                            reach([&](Rename& r) { return r.event(e, *win, app); }, *win, app);
                          });
    title_field = field;
    serial = renaming->serial;
    window.focus(field.read(app).focus_handle);
  }
  const auto& c = document_->controller();
  const app_core::Rect live = c.preview_rect(node->id, {node->x, node->y, node->width, node->height});
  const auto place = renaming->address ? app_core::canvas::field_place::address_field(live, c.camera)
                                       : app_core::canvas::field_place::title_field(live, c.camera);
  gui::Block box;
  box.id("rename-field")
      .occlude()
      .absolute()
      .left(place.left)
      .top(place.top)
      .width(place.width)
      // A press inside the field is the field's; one on the canvas around
      // it ends the rename.
      .on_mouse_down(gui::MouseButton::Left,
                     [](const gui::MouseDownEvent&, gui::Window& w, gui::App&) { w.stop_propagation(); })
      .child(gui::view(*title_field));
  return box;
}

}  // namespace korvale_desktop::canvas::surface::rename

// The machines of the canvas on show as the parts meet them, forwarded to
// its view; empty, or nothing done, while none is shown.
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/canvas/relaying/relaying.h"
#include "korvale-desktop/workbench/open_canvas/view_faces.h"

namespace korvale_desktop::workbench {

namespace {

// slots() and git_lines() return references, so the empty answers must outlive every call; a local
// one would dangle.
const std::map<std::string, canvas::MachineSlot> kNoSlots;
const std::vector<machines::git::Line> kNoLines;

}  // namespace

const std::map<std::string, canvas::MachineSlot>& ViewMachines::slots() const {
  return view_ ? view_->machines().slots() : kNoSlots;
}

void ViewMachines::set_slot(std::string key, canvas::MachineSlot slot) {
  if (view_) view_->machines().set_slot(std::move(key), std::move(slot));
}

std::expected<model::HostBinding, AttachRefused> ViewMachines::attach(const app_core::registry_ops::RemoteSpec& details) {
  auto attached = view_->machines().attach(details);
  if (!attached) return std::unexpected(AttachRefused{std::move(attached.error())});
  return std::move(*attached);
}

// Empty has two causes: no canvas on show, or one whose home is not remote. Only a remote home's
// slot is handed out.
std::optional<canvas::MachineSlot> ViewMachines::remote_home() const {
  if (!view_ || !view_->home_news().is_remote()) return std::nullopt;
  return view_->machines().home_slot();
}

const std::vector<machines::git::Line>& ViewMachines::git_lines() const {
  return view_ ? view_->machines().git_lines() : kNoLines;
}

// Relaying is a separate part of the view, so this and sync_bridge pass by machines().
void ViewMachines::set_relay_off(std::vector<std::string> keys) {
  if (view_) view_->relaying().set_relay_off(std::move(keys));
}

void ViewMachines::sync_bridge() {
  if (view_) view_->relaying().sync_bridge();
}

// The view goes in twice on purpose: first as a weak pointer fixing which view was seen, then as a
// reference to the opener's member, which follows later changes. SeenView compares the two before
// a restart question. The result must not outlive the opener.
std::shared_ptr<const SeenCanvas> ViewMachines::seen() const {
  if (!view_) return nullptr;
  return std::make_shared<SeenView>(view_, view_, surface_);
}

}  // namespace korvale_desktop::workbench

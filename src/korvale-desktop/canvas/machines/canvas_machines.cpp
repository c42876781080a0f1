// The canvas's machine table, the hubs it names, and attaching a machine
// from the remote dialog: the document gains the binding through the
// canvas's own command (so that undo and the save follow), and the
// machine's slot is put in place afterwards.
#include "korvale-desktop/canvas/machines/canvas_machines.h"

#include <utility>

namespace korvale_desktop::canvas {

std::optional<machines::terminal_hub::TerminalHub> CanvasMachines::hub_for(model::NodeId id) const {
  const auto* node = document().find_node(id);
  if (!node) return std::nullopt;
  if (!node->host) return deps_.home;
  using model::NodeKind;
  // A node of another kind gets the home hub even when it names a machine, so the slot table
  // matters to these three kinds alone.
  if (node->kind != NodeKind::Terminal && node->kind != NodeKind::FileTree && node->kind != NodeKind::ProjectFile) {
    return deps_.home;
  }
  const auto slot = slots_.find(*node->host);
  // A held machine looks the same as an unknown one here, though hub_of, all_hubs and machine_hubs
  // still give its hub.
  if (slot == slots_.end() || slot->second.held) return std::nullopt;
  return slot->second.hub;
}

machines::terminal_hub::TerminalHub CanvasMachines::hub_or_home(std::optional<model::NodeId> id) const {
  if (id) {
    // A terminal on a held machine has no hub in hub_for and so ends at the home hub here; a
    // caller that must tell the two apart needs hub_for.
    if (auto hub = hub_for(*id)) return *hub;
  }
  return deps_.home;
}

std::vector<machines::terminal_hub::TerminalHub> CanvasMachines::all_hubs() const {
  std::vector<machines::terminal_hub::TerminalHub> hubs{deps_.home};
  for (const auto& [key, slot] : slots_) {
    if (slot.hub) hubs.push_back(*slot.hub);
  }
  return hubs;
}

std::map<std::string, machines::terminal_hub::TerminalHub> CanvasMachines::machine_hubs(
    const std::function<bool(const MachineSlot&)>& keep) const {
  std::map<std::string, machines::terminal_hub::TerminalHub> hubs;
  for (const auto& [key, slot] : slots_) {
    // The hub is tested first, so `keep` is never asked about a slot without one; an empty `keep`
    // takes the rest.
    if (slot.hub && (!keep || keep(slot))) hubs.emplace(key, *slot.hub);
  }
  return hubs;
}

void CanvasMachines::set(std::map<std::string, MachineSlot> slots) {
  slots_ = std::move(slots);
  changed();
}

// Works over the whole table after each change, so a hub that stays is registered again every
// time.
void CanvasMachines::changed() {
  for (const auto& [key, slot] : slots_) {
    if (slot.hub) slot.hub->register_canvas(deps_.canvas_key);
  }
  std::map<std::string, machines::git::MachineGit> gits;
  for (const auto& [key, slot] : slots_) {
    if (slot.git) gits.emplace(key, *slot.git);
  }
  // Once the git sync exists, an empty map still goes on to it, so that it learns when the last
  // machine with git access has gone.
  if (gits.empty() && !git_) return;
  if (!git_) {
    // Without a project folder there is no checkout here to sync with.
    const std::string& root = document().workspace.project_root;
    if (root.empty()) return;
    git_.emplace(machines::git::CanvasGit::for_project(root, deps_.askpass));
    if (deps_.git_ran) {
      // Put in place before the machines are handed over below. The stamps get their own shared
      // copy of the callback, which doesn't depend on this object's lifetime.
      git_->stamps().with([&](app_core::git_sync::Stamps& stamps) {
        stamps.finished = std::make_shared<const std::function<void()>>(deps_.git_ran);
      });
    }
  }
  git_->set_machines(std::move(gits));
  git_->apply();
}

void CanvasMachines::remove(const std::string& key) {
  const auto slot = slots_.find(key);
  if (slot == slots_.end()) return;
  // The hub is reached through the slot, so this comes before the erase; changed comes after it,
  // or it would register the canvas with this hub again.
  if (slot->second.hub) slot->second.hub->unregister_canvas(deps_.canvas_key);
  slots_.erase(slot);
  changed();
}

std::optional<machines::git::CanvasGit> CanvasMachines::hand_over() {
  slots_.clear();
  git_lines_.clear();
  // The exchange leaves git_ empty; a plain move would leave an optional that still holds a
  // moved-from value.
  return std::exchange(git_, std::nullopt);
}

std::optional<machines::terminal_hub::TerminalHub> CanvasMachines::hub_of(const std::string& machine) const {
  const auto slot = slots_.find(machine);
  if (slot == slots_.end()) return std::nullopt;
  return slot->second.hub;
}

std::expected<model::HostBinding, std::string> CanvasMachines::attach(
    const app_core::registry_ops::RemoteSpec& details) {
  // Machines belong to the canvas itself, which a task layer only borrows.
  if (deps_.on_layer && deps_.on_layer()) return std::unexpected(std::string("Switch to the Base layer first"));
  // Only the document gains the machine here. slots_ stays as it is until set_slot or set brings
  // the slot, and until then hub_for finds no hub for the machine's terminals.
  auto [result, events] = deps_.dispatch(app_core::command::AttachHost{details});
  if (!result) return std::unexpected(result.error().to_string());
  const auto* attached = std::get_if<app_core::ok::HostAttached>(&*result);
  if (!attached) return std::unexpected(std::string("the machine was not attached"));
  deps_.controller.sync(document());
  if (deps_.redraw) deps_.redraw();
  return attached->binding;
}

void CanvasMachines::set_slot(std::string key, MachineSlot slot) {
  slots_.insert_or_assign(std::move(key), std::move(slot));
  // The slot is in the table and its hub knows the canvas before the terminals are synced, so a
  // hub_for call made from there already finds the machine.
  changed();
  deps_.sync_terminals();
  if (deps_.redraw) deps_.redraw();
}

}  // namespace korvale_desktop::canvas

// Interim: machines get hubs of their own with the remote hubs.
#include "korvale-desktop/workbench/workbench.h"

namespace korvale_desktop::workbench {

// The string_view is ignored: the slot is built with an empty third argument whatever the caller
// passes, as in machine_slots_now below.
canvas::MachineSlot Workbench::machine_slot(const model::HostBinding& binding,
                                            const canvas::attach::MachineState& state, std::string_view) {
  return canvas::machine_slot(binding, state, {});
}

std::map<std::string, canvas::MachineSlot> Workbench::machine_slots_now(const model::WorkspaceDocument& document,
                                                                        std::string_view) {
  return canvas::machine_slots(document, {});
}

// The machine asked for is dropped, and the refusal text overwrites any notice_ still held.
void Workbench::browse_machine(app_core::registry_ops::RemoteSpec, gui::Cx<Workbench>& cx) {
  notice_ = std::string(app_core::registry_ops::kHostNotConnected);
  cx.notify();
}

}  // namespace korvale_desktop::workbench

/*
 * Keeps one note per machine and looks up the one that explains a task still waiting to cross.
 */
#include "bridge_core/machine_notes.h"

namespace bridge_core {

void MachineNotes::set(std::string machine, std::optional<std::string> note) {
  if (note) {
    notes_[std::move(machine)] = std::move(*note);
  } else {
    notes_.erase(machine);
  }
}

// The pointer leads into the map: it lasts until that machine's note is cleared, and a later set
// changes the text behind it.
const std::string* MachineNotes::note(const std::string& machine) const {
  const auto found = notes_.find(machine);
  return found == notes_.end() ? nullptr : &found->second;
}

const std::string* MachineNotes::why_waiting(const tasks::TaskRecord& record) const {
  // The task item stays queued until the machine acknowledges it.
  if (!record.forwarded_to || record.result || record.delivery.state != bridge_wire::TaskState::Pending) {
    return nullptr;
  }
  return note(*record.forwarded_to);
}

}  // namespace bridge_core

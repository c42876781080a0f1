#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge_core/tasks/task_record.h"

// What the host tells the bridge of the other machines: why items for one
// cannot go out now, and whether anything carries this layer's outbox.
namespace bridge_core {

class MachineNotes {
 public:
  // Why items for a machine cannot go out now; no note clears it.
  void set(std::string machine, std::optional<std::string> note);
  // The machine's note; nothing while items for it can go out.
  const std::string* note(const std::string& machine) const;
  // Something collected this layer's outbox lately; kept by the host.
  void set_relaying(bool relaying) { relayed_ = relaying; }
  bool relayed() const { return relayed_; }

  // Why a task for another machine still waits to cross: its machine's
  // note, while the task has neither reached it nor ended. The one answer
  // both the wait news and the task list give.
  const std::string* why_waiting(const tasks::TaskRecord& record) const;

 private:
  std::unordered_map<std::string, std::string> notes_;
  bool relayed_ = false;
};

}  // namespace bridge_core

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "bridge_core/tasks/tasks.h"
#include "bridge_wire/task.h"

// What happens to a layer's tasks, reported to whoever keeps usage
// statistics. The bridge reports by comparison: it remembers what it last
// told about each task and, at every Bridge::tell, reports the differences,
// so the operations that change tasks only mark the bridge.
namespace bridge_core::observer {

namespace kind {
struct Created {};    // at the task's creation time
struct Delivered {  // at its delivery time
  // The bridge typed it into its recipient's prompt at that time.
  bool typed = false;
};
struct Finished {     // its recipient reported, or the bridge failed it; at the result's time
  bool failed = false;
  // Failed by the bridge itself: the program it went into ended first.
  std::optional<tasks::Lost> lost;
};
struct Cancelled {  // stopped by its sender, its chain or a replacement
  tasks::CancelReason reason = tasks::CancelReason::Sender;
};
struct OverBudget {};  // its time or token budget ran out
struct Superseded {    // a newer task replaced it
  std::string by;
};
struct SessionEnded {};  // the host service stopped before it got a result
}  // namespace kind

using TaskEventKind = std::variant<kind::Created, kind::Delivered, kind::Finished, kind::Cancelled, kind::OverBudget,
                                   kind::Superseded, kind::SessionEnded>;

struct TaskEvent {
  bridge_wire::TaskDelivery task;  // as it stands when the event is made
  std::optional<std::string> forwarded_from;
  std::optional<std::string> forwarded_to;
  TaskEventKind kind;
  uint64_t at_ms = 0;
};

// Called with the bridge held: must not block or call back into the bridge.
class TaskObserver {
 public:
  virtual ~TaskObserver() = default;
  virtual void task_event(const TaskEvent& event) = 0;
  // Whether it wants events now; while it does not, nothing is remembered
  // and every task is new to it once it does again.
  virtual bool active() = 0;
};

}  // namespace bridge_core::observer

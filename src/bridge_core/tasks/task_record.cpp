#include "bridge_core/tasks/task_record.h"

namespace bridge_core::tasks {

void TaskRecord::mark_delivered(uint64_t now_ms) {
  delivery.state = bridge_wire::TaskState::Delivered;
  if (!delivery.delivered_at_ms) delivery.delivered_at_ms = now_ms;
}

bridge_wire::TaskSummary TaskRecord::summary() const {
  bridge_wire::TaskSummary row;
  row.delivery = delivery;
  row.result = result;
  row.result_unread = result.has_value() && !result_read;
  row.handed_out = lease.has_value() && !result;
  if (!result && forwarded_to) {
    // Queued while the task item has not reached the machine (the delivery
    // stays pending until the machine acknowledges it).
    const bool queued = delivery.state == bridge_wire::TaskState::Pending;
    row.forwarded = bridge_wire::ForwardedTask{
        *forwarded_to, queued ? bridge_wire::ForwardedState::Queued : bridge_wire::ForwardedState::Forwarded,
        std::nullopt};
  }
  return row;
}

}  // namespace bridge_core::tasks

#include "bridge_core/tasks.h"

#include <algorithm>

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

void TaskStore::resume(std::string new_session) {
  session = std::move(new_session);
  seq = 0;
  std::erase_if(outbox, [](const host_wire::bridge::OutboxItem& item) {
    return std::holds_alternative<host_wire::bridge::forwarded::Request>(item.body);
  });
}

std::string TaskStore::id_prefix() const { return "task-" + session + "-"; }

std::string TaskStore::next_id() { return id_prefix() + std::to_string(++seq); }

void TaskStore::push(TaskRecord record) {
  records.push_back(std::move(record));
  if (records.size() <= kRecordBound) return;
  size_t excess = records.size() - (kRecordBound - kPruneBatch);
  std::vector<bool> drop(records.size(), false);
  // Oldest first, the records that nobody can still want: results already
  // collected; then, if that was not enough, results never collected and
  // open tasks of earlier runs (they are never delivered or expired again).
  const auto mark = [&](auto wanted) {
    for (size_t i = 0; i < records.size() && excess > 0; ++i) {
      if (!drop[i] && wanted(records[i])) {
        drop[i] = true;
        --excess;
      }
    }
  };
  mark([](const TaskRecord& r) { return r.result && r.result_read; });
  mark([this](const TaskRecord& r) { return r.result || !current(r); });
  size_t i = 0;
  std::erase_if(records, [&](const TaskRecord&) { return drop[i++]; });
}

TaskRecord* TaskStore::find(std::string_view id) {
  for (auto& r : records) {
    if (r.delivery.id == id) return &r;
  }
  return nullptr;
}

const TaskRecord* TaskStore::find(std::string_view id) const { return const_cast<TaskStore*>(this)->find(id); }

const TaskRecord* TaskStore::by_key(std::string_view sender, std::string_view key) const {
  for (const auto& r : records) {
    if (current(r) && r.delivery.sender == sender && r.key && *r.key == key) return &r;
  }
  return nullptr;
}

const TaskRecord* TaskStore::current_for(std::string_view peer) const {
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (current(*it) && it->delivery.recipient == peer && it->delivery.state == bridge_wire::TaskState::Delivered &&
        !it->result) {
      return &*it;
    }
  }
  return nullptr;
}

TaskRecord* TaskStore::oldest_pending_for(std::string_view peer) {
  for (auto& r : records) {
    if (current(r) && r.delivery.recipient == peer && r.delivery.state == bridge_wire::TaskState::Pending) return &r;
  }
  return nullptr;
}

void TaskStore::queue(host_wire::bridge::OutboxItem item) {
  if (in_outbox(item.id)) return;
  outbox.push_back(std::move(item));
}

bool TaskStore::in_outbox(std::string_view id) const {
  return std::any_of(outbox.begin(), outbox.end(), [&](const auto& item) { return item.id == id; });
}

bool TaskStore::received(std::string_view key) const {
  return std::find(inbox.begin(), inbox.end(), key) != inbox.end();
}

void TaskStore::receive(std::string key) {
  if (received(key)) return;
  inbox.push_back(std::move(key));
  if (inbox.size() > kInboxBound) inbox.erase(inbox.begin(), inbox.begin() + (inbox.size() - kInboxBound));
}

}  // namespace bridge_core::tasks

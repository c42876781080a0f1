/*
 * Edits the lists of a task store in place and hands each edit to a note function first, so that
 * it can be saved, or taken back, later. A task gets its id from the session text and a counter,
 * enters through push() and leaves only when push() trims collected results. Lookups are plain
 * walks: from the front for the oldest match, from the back in current_for().
 */
#include "bridge_core/tasks/tasks.h"

#include <fmt/format.h>

#include <algorithm>

namespace bridge_core::tasks {

std::string full_refusal() {
  return fmt::format(
      "this canvas layer already keeps {} tasks that are still open or whose results were never collected; "
      "collect results (korvale check or korvale wait) before sending more",
      kRecordLimit);
}

// Calls no note function, unlike the operations below. The session is set first because the loop
// at the end copies it into the waiting tasks.
void TaskStore::resume(std::string new_session) {
  session = std::move(new_session);
  seq = 0;
  std::erase_if(outbox, [](const host_wire::bridge::OutboxItem& item) {
    return std::holds_alternative<host_wire::bridge::forwarded::Request>(item.body);
  });
  // A task that never reached its recipient lost nothing with the old run:
  // it stays queued in this one, to be typed in or taken as before. (Work
  // between machines has its own way through a restart.)
  for (auto& r : records) {
    if (!r.result && r.delivery.state == bridge_wire::TaskState::Pending && !r.forwarded_to && !r.forwarded_from) {
      r.session = session;
    }
  }
}

std::string TaskStore::id_prefix() const { return "task-" + session + "-"; }

// Leaves `seq` alone, so peek_id() can use it too. With `seq` 0 and a kept task-s1-1, session s1
// gets 2.
uint64_t TaskStore::free_seq() const {
  uint64_t n = seq + 1;
  while (find(id_prefix() + std::to_string(n))) ++n;
  return n;
}

std::string TaskStore::peek_id() const { return id_prefix() + std::to_string(free_seq()); }

std::string TaskStore::next_id() {
  seq = free_seq();
  return id_prefix() + std::to_string(seq);
}

// One collected result is enough even at the limit: push() goes to 10,001 records, wants 9,001
// gone, finds that one and ends at 10,000 again.
bool TaskStore::has_room() const {
  return records.size() < kRecordLimit ||
         std::any_of(records.begin(), records.end(), [](const TaskRecord& r) { return r.collected(); });
}

void TaskStore::push(TaskRecord record) {
  note_made(record.delivery.id);
  records.push_back(std::move(record));
  if (records.size() <= kRecordBound) return;
  // Oldest first, the results their senders already collected; nothing
  // else, since every other record may still be asked for.
  const size_t excess = records.size() - kRecordBound;
  std::vector<size_t> drop;
  for (size_t i = 0; i < records.size() && drop.size() < excess; ++i) {
    if (records[i].collected()) drop.push_back(i);
  }
  // Erased from the back so the indexes still to come stay right: with 500 and 700 to drop,
  // erasing 500 first would move the other to 699. An erase can invalidate pointers got earlier
  // from find().
  for (auto i = drop.rbegin(); i != drop.rend(); ++i) {
    note_removal(*i);
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(*i));
  }
}

const TaskRecord* TaskStore::find(std::string_view id) const {
  for (const auto& r : records) {
    if (r.delivery.id == id) return &r;
  }
  return nullptr;
}

// Notes the record before the caller can edit it, so call this ahead of the edit and not after.
TaskRecord* TaskStore::find_mut(std::string_view id) {
  auto* r = const_cast<TaskRecord*>(find(id));
  if (r) note_change(*r);
  return r;
}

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

// A lease that has run out does not block the task, and it is left on the record for the caller.
TaskRecord* TaskStore::oldest_pending_for(std::string_view peer, uint64_t now_ms) {
  for (auto& r : records) {
    if (current(r) && r.delivery.recipient == peer && r.delivery.state == bridge_wire::TaskState::Pending &&
        !r.held_by_a_waiter(now_ms)) {
      note_change(r);
      return &r;
    }
  }
  return nullptr;
}

void TaskStore::mark_read(std::string_view id) {
  auto* r = const_cast<TaskRecord*>(find(id));
  if (!r || r->result_read) return;
  // Goes around find_mut(), which would note the change as one that roll_back() undoes.
  note_change(*r, false);
  r->result_read = true;
}

void TaskStore::queue(host_wire::bridge::OutboxItem item) {
  if (in_outbox(item.id)) return;
  note_queued(item.id);
  outbox.push_back(std::move(item));
}

bool TaskStore::in_outbox(std::string_view id) const {
  return std::any_of(outbox.begin(), outbox.end(), [&](const auto& item) { return item.id == id; });
}

bool TaskStore::unqueue(std::string_view id) {
  const auto it = std::find_if(outbox.begin(), outbox.end(), [&](const auto& item) { return item.id == id; });
  if (it == outbox.end()) return false;
  // Noted while the item is still in place, since the index means another item, or none, after the
  // erase.
  note_unqueued(static_cast<size_t>(it - outbox.begin()));
  outbox.erase(it);
  return true;
}

bool TaskStore::received(std::string_view key) const {
  return std::find(inbox.begin(), inbox.end(), key) != inbox.end();
}

void TaskStore::receive(std::string key) {
  if (received(key)) return;
  // A full inbox of 4096 keys gives 1 here, a shorter one 0. A repeated key returned above, so it
  // keeps its old place and is not renewed.
  const size_t over = inbox.size() + 1 > kInboxBound ? inbox.size() + 1 - kInboxBound : 0;
  std::vector<std::string> trimmed(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(over));
  note_received(key, std::move(trimmed));
  inbox.push_back(std::move(key));
  inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(over));
}

void TaskStore::add_request(PendingRequest request) {
  note_requests();
  requests.push_back(std::move(request));
}

std::vector<PendingRequest> TaskStore::take_requests() {
  if (requests.empty()) return {};
  note_requests();
  return std::exchange(requests, {});
}

}  // namespace bridge_core::tasks

/*
 * Keeps two sets of notes on the store's lists: one since the last save, one since the savepoint.
 * The note functions fill both as records, outbox, inbox and requests change. pending_change()
 * compares the first set with the current lists to build a Change, written() drops all notes, and
 * roll_back() replays the second set backwards. apply() does the reverse of pending_change(),
 * putting a sequence of changes into a loaded store.
 */
#include <algorithm>
#include <unordered_map>

#include "bridge_core/tasks/tasks.h"

// The store's notes on its own changes: what a save must write, and how to
// take back what could not be saved.
namespace bridge_core::tasks {
namespace {

template <typename List, typename T>
void insert_at(List& list, size_t index, T value) {
  // An index past the end is clamped, so the value is then appended.
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), std::move(value));
}

}  // namespace

// Must run before the record is altered, because it copies the record as it stands. try_emplace
// keeps the first copy since the save, and later calls for the same id leave it alone. With
// `undoable` false the change is still saved but adds no undo step.
void TaskStore::note_change(const TaskRecord& record, bool undoable) {
  auto& since = log.since_save;
  if (since.before.try_emplace(record.delivery.id, record).second) since.order.push_back(record.delivery.id);
  if (!undoable || !log.savepoint) return;
  auto& point = *log.savepoint;
  if (point.seen.insert(record.delivery.id).second) point.undo.emplace_back(ChangeLog::Restore{record});
}

void TaskStore::note_made(const std::string& id) {
  auto& since = log.since_save;
  if (since.before.try_emplace(id, std::nullopt).second) since.order.push_back(id);
  if (!log.savepoint) return;
  // Marked as seen so that later edits add no Restore step: Unmake takes the whole record away
  // anyway.
  log.savepoint->seen.insert(id);
  log.savepoint->undo.emplace_back(ChangeLog::Unmake{id});
}

// Call while the record is still at `index`. The undo step is added even for a seen id: after an
// edit and a removal, roll_back() first reinserts the edited record, then Restore puts the older
// content back.
void TaskStore::note_removal(size_t index) {
  const TaskRecord& record = records[index];
  auto& since = log.since_save;
  if (since.before.try_emplace(record.delivery.id, record).second) since.order.push_back(record.delivery.id);
  if (log.savepoint) log.savepoint->undo.emplace_back(ChangeLog::Reinsert{index, record});
}

void TaskStore::note_queued(const std::string& id) {
  auto& since = log.since_save;
  if (since.items.try_emplace(id, ChangeLog::Item{false, false}).second) since.item_order.push_back(id);
  if (log.savepoint) log.savepoint->undo.emplace_back(ChangeLog::Unqueue{id});
}

// Call before the item is erased. An item queued since the last save keeps was_there false, so if
// it is gone again at the next save, pending_change() mentions it nowhere.
void TaskStore::note_unqueued(size_t index) {
  const auto& item = outbox[index];
  auto& since = log.since_save;
  const auto [entry, fresh] = since.items.try_emplace(item.id, ChangeLog::Item{true, true});
  if (fresh) {
    since.item_order.push_back(item.id);
  } else {
    entry->second.taken_out = true;
  }
  if (log.savepoint) log.savepoint->undo.emplace_back(ChangeLog::Requeue{index, item});
}

void TaskStore::note_received(const std::string& key, std::vector<std::string> trimmed) {
  log.since_save.received.push_back(key);
  if (log.savepoint) log.savepoint->undo.emplace_back(ChangeLog::Unreceive{std::move(trimmed)});
}

// Call before the list changes. One copy per savepoint is enough, since it already holds the
// oldest state.
void TaskStore::note_requests() {
  log.since_save.requests = true;
  if (!log.savepoint || log.savepoint->requests_kept) return;
  log.savepoint->requests_kept = true;
  log.savepoint->undo.emplace_back(ChangeLog::RestoreRequests{requests});
}

// Only reads the notes, so a failed save can ask again; they stay until written(). A record made
// and removed between two saves yields nothing, and one edited back to its old content is left out
// too.
Change TaskStore::pending_change() const {
  Change change;
  const auto& since = log.since_save;
  for (const auto& id : since.order) {
    const auto& before = since.before.at(id);
    const TaskRecord* now = find(id);
    if (!now) {
      if (before) change.removed.push_back(id);
    } else if (!before || !(*before == *now)) {
      change.records.push_back(*now);
    }
  }
  if (!since.items.empty()) {
    // Taken out, then appended again in the order they stand now.
    for (const auto& id : since.item_order) {
      const auto& item = since.items.at(id);
      if (item.was_there && item.taken_out) change.unqueued.push_back(id);
    }
    // With a saved outbox of a, b, taking a out and queuing it again gives b, a. The change then
    // has a in both unqueued and queued, and apply() arrives at b, a as well.
    for (const auto& item : outbox) {
      const auto noted = since.items.find(item.id);
      if (noted != since.items.end() && (!noted->second.was_there || noted->second.taken_out)) {
        change.queued.push_back(item);
      }
    }
  }
  change.received = since.received;
  if (since.requests) change.requests = requests;
  return change;
}

// Drops the savepoint too, so roll_back() has nothing to undo after this.
void TaskStore::written() { log = {}; }

void TaskStore::savepoint() {
  const auto& since = log.since_save;
  ChangeLog::Savepoint point;
  point.item_order = since.item_order;
  point.items = since.items;
  // The length is enough, as received keys are only appended between saves; roll_back() cuts the
  // list back to it.
  point.received = since.received.size();
  point.requests = since.requests;
  log.savepoint = std::move(point);
}

bool TaskStore::changed_since_savepoint() const {
  if (!log.savepoint) return false;
  // A record looked up to be changed may have been left as it was.
  return std::any_of(log.savepoint->undo.begin(), log.savepoint->undo.end(), [this](const ChangeLog::Undo& undo) {
    if (const auto* u = std::get_if<ChangeLog::Restore>(&undo)) {
      const TaskRecord* now = find(u->before.delivery.id);
      return !now || !(*now == u->before);
    }
    if (const auto* u = std::get_if<ChangeLog::RestoreRequests>(&undo)) return u->before != requests;
    // The other steps count as changes even if they cancel out, such as a record made and then
    // removed.
    return true;
  });
}

std::vector<TaskRecord> TaskStore::roll_back() {
  std::vector<TaskRecord> made;
  if (!log.savepoint) return made;
  ChangeLog::Savepoint point = std::move(*log.savepoint);
  log.savepoint.reset();
  const auto record_at = [this](std::string_view id) {
    return std::find_if(records.begin(), records.end(), [&](const TaskRecord& r) { return r.delivery.id == id; });
  };
  // Newest first, so that each stored index fits the list again. From a, b, c, removing b at 1 and
  // then a at 0 leaves c; undoing puts a back at 0, then b at 1.
  for (auto undo = point.undo.rbegin(); undo != point.undo.rend(); ++undo) {
    if (auto* u = std::get_if<ChangeLog::Restore>(&*undo)) {
      if (auto r = record_at(u->before.delivery.id); r != records.end()) *r = std::move(u->before);
    } else if (auto* u = std::get_if<ChangeLog::Unmake>(&*undo)) {
      if (auto r = record_at(u->id); r != records.end()) {
        made.push_back(std::move(*r));
        records.erase(r);
      }
    } else if (auto* u = std::get_if<ChangeLog::Reinsert>(&*undo)) {
      insert_at(records, u->index, std::move(u->record));
    } else if (auto* u = std::get_if<ChangeLog::Unqueue>(&*undo)) {
      const auto it =
          std::find_if(outbox.rbegin(), outbox.rend(), [&](const auto& item) { return item.id == u->id; });
      // A reverse iterator's base() is one element further on, so stepping once first makes it
      // point at the item found. Searching from the back picks the latest one with that id.
      if (it != outbox.rend()) outbox.erase(std::next(it).base());
    } else if (auto* u = std::get_if<ChangeLog::Requeue>(&*undo)) {
      insert_at(outbox, u->index, std::move(u->item));
    } else if (auto* u = std::get_if<ChangeLog::Unreceive>(&*undo)) {
      if (!inbox.empty()) inbox.pop_back();
      inbox.insert(inbox.begin(), u->trimmed.begin(), u->trimmed.end());
    } else if (auto* u = std::get_if<ChangeLog::RestoreRequests>(&*undo)) {
      requests = std::move(u->before);
    }
  }
  // Records taken back are as they were at the savepoint, so their notes
  // still hold; the outbox and inbox notes go back to the savepoint's.
  auto& since = log.since_save;
  since.item_order = std::move(point.item_order);
  since.items = std::move(point.items);
  since.received.resize(point.received);
  since.requests = point.requests;
  // Collected newest first; the caller gets them in the order they were made.
  std::reverse(made.begin(), made.end());
  return made;
}

void TaskStore::apply(std::span<const Change> changes) {
  // Positions by id, built once: a long journal is read in one pass.
  std::unordered_map<std::string, size_t> at;
  at.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) at.try_emplace(records[i].delivery.id, i);
  // Removed records are only flagged until the end, because erasing at once would shift the
  // positions held in `at`.
  std::vector<bool> gone(records.size(), false);
  for (const auto& change : changes) {
    for (const auto& id : change.removed) {
      if (const auto found = at.find(id); found != at.end()) {
        gone[found->second] = true;
        // Forgetting the id lets a later record with the same id be appended as new instead of
        // landing in the flagged slot.
        at.erase(found);
      }
    }
    for (const auto& record : change.records) {
      if (const auto found = at.find(record.delivery.id); found != at.end()) {
        records[found->second] = record;
      } else {
        at.emplace(record.delivery.id, records.size());
        records.push_back(record);
        gone.push_back(false);
      }
    }
    for (const auto& id : change.unqueued) {
      std::erase_if(outbox, [&](const auto& item) { return item.id == id; });
    }
    for (const auto& item : change.queued) {
      if (!in_outbox(item.id)) outbox.push_back(item);
    }
    for (const auto& key : change.received) {
      // A key already in the inbox is skipped, so it neither appears twice nor pushes out an older
      // one.
      if (received(key)) continue;
      inbox.push_back(key);
      if (inbox.size() > kInboxBound) inbox.erase(inbox.begin());
    }
    if (change.requests) requests = *change.requests;
  }
  size_t i = 0;
  // `gone` has one flag per record, including those appended above, so `i` keeps step with the
  // elements.
  std::erase_if(records, [&](const TaskRecord&) { return gone[i++]; });
}

}  // namespace bridge_core::tasks

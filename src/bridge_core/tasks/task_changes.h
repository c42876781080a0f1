#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "bridge_core/tasks/task_record.h"
#include "host_wire/bridge.h"
#include "platform/json/json.h"

// What changed in a layer's tasks since they were last saved: the unit the
// journal appends (task_journal.h), and what the store notes as its
// operations change it (tasks.h) so that a save writes only that, and a
// change that could not be saved can be taken back.
namespace bridge_core::tasks {

// One save's worth of changes, applied in member order: records removed,
// records written (one already there is replaced where it stands, a new one
// appended), outbox items taken out, outbox items appended, inbox keys
// received, and the whole request list when it changed.
struct Change {
  std::vector<std::string> removed;
  std::vector<TaskRecord> records;
  std::vector<std::string> unqueued;
  std::vector<host_wire::bridge::OutboxItem> queued;
  std::vector<std::string> received;
  std::optional<std::vector<PendingRequest>> requests;

  bool empty() const {
    return removed.empty() && records.empty() && unqueued.empty() && queued.empty() && received.empty() &&
           !requests;
  }
  friend bool operator==(const Change&, const Change&) = default;
};

// The store's notes about its own changes; kept beside its lists, never saved.
struct ChangeLog {
  // Since the last save.
  struct Item {
    bool was_there = false;  // in the outbox at the last save
    bool taken_out = false;  // taken out since (and maybe queued again)
  };
  struct SinceSave {
    std::vector<std::string> order;  // record ids, first touched first
    // Each record as it was at the last save; nothing for one made since.
    std::unordered_map<std::string, std::optional<TaskRecord>> before;
    std::vector<std::string> item_order;
    std::unordered_map<std::string, Item> items;
    std::vector<std::string> received;
    bool requests = false;
  };

  // How to take back one change made since the savepoint.
  struct Restore {  // a record changed in place
    TaskRecord before;
  };
  struct Unmake {  // a record appended
    std::string id;
  };
  struct Reinsert {  // a record removed
    size_t index = 0;
    TaskRecord record;
  };
  struct Unqueue {  // an outbox item appended
    std::string id;
  };
  struct Requeue {  // an outbox item taken out
    size_t index = 0;
    host_wire::bridge::OutboxItem item;
  };
  struct Unreceive {  // the newest inbox key, with the oldest ones its arrival pushed out
    std::vector<std::string> trimmed;
  };
  struct RestoreRequests {
    std::vector<PendingRequest> before;
  };
  using Undo = std::variant<Restore, Unmake, Reinsert, Unqueue, Requeue, Unreceive, RestoreRequests>;

  struct Savepoint {
    std::vector<Undo> undo;                 // oldest first
    std::unordered_set<std::string> seen;   // records already restorable
    bool requests_kept = false;             // the request list is restorable
    // The outbox and inbox notes as they were at the savepoint.
    std::vector<std::string> item_order;
    std::unordered_map<std::string, Item> items;
    size_t received = 0;
    bool requests = false;
  };

  SinceSave since_save;
  std::optional<Savepoint> savepoint;
};

}  // namespace bridge_core::tasks

// The journal's form of a change: every member may be left out when empty.
template <>
struct json::Describe<bridge_core::tasks::Change> {
  using T = bridge_core::tasks::Change;
  static constexpr auto record = json::record<T>(
      "Change", json::field("removed", &T::removed, json::Default | json::OmitEmpty),
      json::field("records", &T::records, json::Default | json::OmitEmpty),
      json::field("unqueued", &T::unqueued, json::Default | json::OmitEmpty),
      json::field("queued", &T::queued, json::Default | json::OmitEmpty),
      json::field("received", &T::received, json::Default | json::OmitEmpty),
      json::field("requests", &T::requests, json::OmitAbsent));
};

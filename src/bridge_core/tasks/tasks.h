#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/tasks/task_changes.h"
#include "bridge_core/tasks/task_record.h"
#include "host_wire/bridge.h"
#include "platform/json/json.h"

// A layer's tasks: every task sent on the layer with its state and result,
// the items waiting to go to other machines, the keys of items already taken
// in from them, and the requests they asked this machine to run. It is the
// part of a bridge that outlives a restart of the host service (task_file.h
// reads and writes it). Everything is a plain list walked in stored order.
namespace bridge_core::tasks {

// Past this many records, push() removes the oldest results their senders
// already collected until no more than this many are left. Open tasks and
// results nobody collected yet are never removed: their senders may still
// ask for them.
inline constexpr size_t kRecordBound = 1000;
// The most records a store takes. A layer whose senders collect their
// results stays near kRecordBound; records beyond it are all open tasks and
// uncollected results. Ten times that leaves room for any real burst of
// work, yet stops a runaway sender before every walk of the list and every
// write of the tasks file grows slow: from here on a new task is refused
// (has_room) until results are collected.
inline constexpr size_t kRecordLimit = 10'000;
// The newest keys of accepted items kept for telling repeats.
inline constexpr size_t kInboxBound = 4096;

// The refusal of a new task while the store is full.
std::string full_refusal();

struct TaskStore {
  // Oldest first. A deque, since pruning takes the oldest records away one
  // at a time, without moving all the others up.
  std::deque<TaskRecord> records;
  std::vector<host_wire::bridge::OutboxItem> outbox;
  std::vector<std::string> inbox;  // oldest first
  std::vector<PendingRequest> requests;
  // Not saved: the text naming this run of the host service, and the number
  // of task ids made in it.
  std::string session;
  uint64_t seq = 0;

  // Prepares a loaded store for a new run: ids start again at 1 under the
  // new session text; forwarded requests in the outbox are dropped (their
  // askers are gone with the old run); tasks of this machine that never
  // left the queue join the new run; everything else stays.
  void resume(std::string new_session);

  // "task-<session>-<n>", n counting from 1 in this run and passing over an
  // id a kept record has already (one of an earlier run under the same
  // session text): every change is saved and replayed by id.
  std::string next_id();
  // The id next_id() gives next, not yet taken.
  std::string peek_id() const;
  // "task-<session>-": the beginning of every id of this run.
  std::string id_prefix() const;

  // Whether push() may add a record: below kRecordLimit, or with a collected
  // result that it can drop instead.
  bool has_room() const;
  // Appends the record (check has_room() first), then trims to kRecordBound
  // by collected results.
  void push(TaskRecord record);

  const TaskRecord* find(std::string_view id) const;
  // The record, to be changed in place.
  TaskRecord* find_mut(std::string_view id);
  bool current(const TaskRecord& record) const { return record.session == session; }
  // The first record of this run that `sender` sent under `key`.
  const TaskRecord* by_key(std::string_view sender, std::string_view key) const;
  // The newest task of this run the peer is working on: delivered to it, no result.
  const TaskRecord* current_for(std::string_view peer) const;
  // The oldest pending task of this run addressed to the peer, held or not,
  // that no waiter holds at `now_ms`, to be changed.
  TaskRecord* oldest_pending_for(std::string_view peer, uint64_t now_ms);
  // The sender has collected the record's result. Nobody is told of this,
  // so it is saved with the next change but never taken back.
  void mark_read(std::string_view id);

  // Appends an outbox item unless one with its id is already there.
  void queue(host_wire::bridge::OutboxItem item);
  bool in_outbox(std::string_view id) const;
  // Takes the item out of the outbox; whether it was there.
  bool unqueue(std::string_view id);

  bool received(std::string_view key) const;
  void receive(std::string key);

  void add_request(PendingRequest request);
  // Empties the request list, giving what it held.
  std::vector<PendingRequest> take_requests();

  // ---- changes and saving ---------------------------------------------------
  //
  // The operations above note every change they make; lists changed by hand
  // are not noted (only a store being built or loaded may be).

  // Everything changed since the last written(); empty when nothing was.
  Change pending_change() const;
  // The pending change is saved.
  void written();
  // From here on changes can be taken back, until written() or roll_back().
  void savepoint();
  // Whether anything but mark_read() changed since the savepoint.
  bool changed_since_savepoint() const;
  // Takes back every change since the savepoint except mark_read() and ends
  // it; the records it made are given back, oldest first.
  std::vector<TaskRecord> roll_back();
  // Ends the savepoint; its changes stay, to be saved.
  void forget_savepoint() { log.savepoint.reset(); }
  // Saved changes, oldest first, as they were made (the journal being
  // read): nothing is noted.
  void apply(std::span<const Change> changes);
  void apply(const Change& change) { apply(std::span<const Change>(&change, 1)); }

  // The saved lists, the session and the count; not the notes.
  friend bool operator==(const TaskStore& a, const TaskStore& b) {
    return a.records == b.records && a.outbox == b.outbox && a.inbox == b.inbox && a.requests == b.requests &&
           a.session == b.session && a.seq == b.seq;
  }

  ChangeLog log;

 private:
  // The first number after `seq` whose id no record has.
  uint64_t free_seq() const;
  // Each is called before the change it names.
  void note_change(const TaskRecord& record, bool undoable = true);
  void note_made(const std::string& id);
  void note_removal(size_t index);
  void note_queued(const std::string& id);
  void note_unqueued(size_t index);
  void note_received(const std::string& key, std::vector<std::string> trimmed);
  void note_requests();
};

}  // namespace bridge_core::tasks

// The saved form: the four lists, always written; a missing one reads empty.
// `session` and `seq` belong to the run and are never saved.
template <>
struct json::Describe<bridge_core::tasks::TaskStore> {
  using T = bridge_core::tasks::TaskStore;
  static constexpr auto record =
      json::record<T>("TaskStore", json::field("records", &T::records, json::Default),
                      json::field("outbox", &T::outbox, json::Default), json::field("inbox", &T::inbox, json::Default),
                      json::field("requests", &T::requests, json::Default))
          .with_array_form();
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_wire/command.h"
#include "bridge_wire/task.h"
#include "bridge_wire/task_result.h"
#include "host_wire/bridge.h"
#include "platform/json/json.h"

// A layer's tasks: every task sent on the layer with its state and result,
// the items waiting to go to other machines, the keys of items already taken
// in from them, and the requests they asked this machine to run. It is the
// part of a bridge that outlives a restart of the host service (task_file.h
// reads and writes it). Everything is a plain list walked in stored order.
namespace bridge_core::tasks {

// Why a task was stopped rather than finished by its recipient.
enum class CancelReason {
  Sender,    // its sender cancelled it
  Cascade,   // an earlier task of its chain was stopped
  Replaced,  // a new task replaced it
  Budget,    // its time or token budget ran out
};

struct TaskRecord {
  bridge_wire::TaskDelivery delivery;
  std::optional<bridge_wire::TaskResult> result;  // absent while the task is open
  std::optional<std::string> key;                 // the sender's idempotency key
  bool result_read = false;                       // the sender has collected the result
  std::string session;                            // the run the task was made in
  std::optional<uint32_t> round_limit;            // the deepest round its chain may reach
  std::optional<std::string> forwarded_to;        // the machine it was sent to
  std::optional<std::string> forwarded_from;      // the machine that sent it here
  std::optional<CancelReason> cancel_reason;
  bool session_ended_reported = false;  // the observer heard its run ended without a result

  // State delivered; the delivery time set unless it already was.
  void mark_delivered(uint64_t now_ms);
  // The row of the `tasks` listing (the machine note, when wanted, is added by the caller).
  bridge_wire::TaskSummary summary() const;

  friend bool operator==(const TaskRecord&, const TaskRecord&) = default;
};

// A request another machine asked this one to run.
struct PendingRequest {
  std::string id;
  std::string from_host;
  uint64_t requester = 0;
  bridge_wire::WireCommand command;
  std::string session;
  friend bool operator==(const PendingRequest&, const PendingRequest&) = default;
};

// The store keeps at most this many records. Past it, push() removes the
// oldest records nobody will change again until kPruneBatch fewer are left:
// first results already collected, then results never collected and open
// tasks of earlier runs. Open tasks of the current run are never removed.
// Pruning in batches keeps a busy layer from shifting the whole list at
// every new task.
inline constexpr size_t kRecordBound = 1000;
inline constexpr size_t kPruneBatch = 100;
// The newest keys of accepted items kept for telling repeats.
inline constexpr size_t kInboxBound = 4096;

struct TaskStore {
  std::vector<TaskRecord> records;  // oldest first
  std::vector<host_wire::bridge::OutboxItem> outbox;
  std::vector<std::string> inbox;  // oldest first
  std::vector<PendingRequest> requests;
  // Not saved: the text naming this run of the host service, and the number
  // of task ids made in it.
  std::string session;
  uint64_t seq = 0;

  // Prepares a loaded store for a new run: ids start again at 1 under the
  // new session text; forwarded requests in the outbox are dropped (their
  // askers are gone with the old run); everything else stays.
  void resume(std::string new_session);

  // "task-<session>-<n>", n counting from 1 in this run.
  std::string next_id();
  // "task-<session>-": the beginning of every id of this run.
  std::string id_prefix() const;

  void push(TaskRecord record);

  TaskRecord* find(std::string_view id);
  const TaskRecord* find(std::string_view id) const;
  bool current(const TaskRecord& record) const { return record.session == session; }
  // The first record of this run that `sender` sent under `key`.
  const TaskRecord* by_key(std::string_view sender, std::string_view key) const;
  // The newest task of this run the peer is working on: delivered to it, no result.
  const TaskRecord* current_for(std::string_view peer) const;
  // The oldest pending task of this run addressed to the peer, held or not.
  TaskRecord* oldest_pending_for(std::string_view peer);

  // Appends an outbox item unless one with its id is already there.
  void queue(host_wire::bridge::OutboxItem item);
  bool in_outbox(std::string_view id) const;

  bool received(std::string_view key) const;
  void receive(std::string key);

  friend bool operator==(const TaskStore&, const TaskStore&) = default;
};

}  // namespace bridge_core::tasks

template <>
struct json::Describe<bridge_core::tasks::CancelReason> {
  using E = bridge_core::tasks::CancelReason;
  static constexpr auto enumeration = json::enumeration<E>(
      "CancelReason",
      {{E::Sender, "sender"}, {E::Cascade, "cascade"}, {E::Replaced, "replaced"}, {E::Budget, "budget"}});
};

template <>
struct json::Describe<bridge_core::tasks::TaskRecord> {
  using T = bridge_core::tasks::TaskRecord;
  static constexpr auto record = json::record<T>(
      "TaskRecord", json::field("delivery", &T::delivery), json::field("result", &T::result),
      json::field("key", &T::key), json::field("result_read", &T::result_read, json::Default),
      json::field("session", &T::session), json::field("round_limit", &T::round_limit),
      json::field("forwarded_to", &T::forwarded_to, json::OmitAbsent),
      json::field("forwarded_from", &T::forwarded_from, json::OmitAbsent),
      json::field("cancel_reason", &T::cancel_reason, json::OmitAbsent),
      json::field("session_ended_reported", &T::session_ended_reported, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<bridge_core::tasks::PendingRequest> {
  using T = bridge_core::tasks::PendingRequest;
  static constexpr auto record =
      json::record<T>("PendingRequest", json::field("id", &T::id), json::field("from_host", &T::from_host),
                      json::field("requester", &T::requester), json::field("command", &T::command),
                      json::field("session", &T::session));
};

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

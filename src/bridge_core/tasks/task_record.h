#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge_wire/command.h"
#include "bridge_wire/task.h"
#include "bridge_wire/task_result.h"
#include "platform/json/json.h"

// One task of a layer as the store keeps it, and one request another machine
// asked this one to run: the entries of tasks.h's lists, and of the journal's
// lines (task_journal.h).
namespace bridge_core::tasks {

// Why a task was stopped rather than finished by its recipient.
enum class CancelReason {
  Sender,    // its sender cancelled it
  Cascade,   // an earlier task of its chain was stopped
  Replaced,  // a new task replaced it
  Budget,    // its time or token budget ran out
};

// Why the bridge failed a task itself: the program it went into ended
// before it reported (its terminal ended, a new start of the terminal took
// its node, or Korvale restarted with it).
enum class Lost {
  Ended,
  Restarted,
  WithKorvale,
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
  std::optional<Lost> lost;  // set with the failed result the bridge gave it
  bool session_ended_reported = false;  // the observer heard its run ended without a result
  // The start of the recipient's terminal it was typed into or taken from
  // (BridgeHost::terminal_run); absent when the host named none.
  std::optional<uint64_t> delivered_run;
  // Typed in while its recipient's turn still ran (the program queues it):
  // that turn's end is not this task's. Not kept in the tasks file: the
  // turn it names ends with the run.
  bool typed_into_a_turn = false;
  // Typed into its recipient's prompt by the bridge, whose delivery time is
  // then the moment the agent got it; a task a recipient took itself
  // (`korvale next`) was not.
  bool typed = false;
  // Handed to a waiter that says when it has written the task out: still
  // pending, kept from every other ask until `until_ms`, and delivered only
  // once that waiter says it took it in time. Not kept in the tasks file: a
  // waiter's hold ends with its connection, and so with the run.
  struct Lease {
    uint64_t id = 0;  // this hand-out, among the run's
    uint64_t until_ms = 0;
    friend bool operator==(const Lease&, const Lease&) = default;
  };
  std::optional<Lease> lease;
  // How often it was handed to such a waiter: once it was, a waiter may have
  // printed it before it went, and a later hand-out says so.
  uint32_t handed_out = 0;
  // Its sender heard that it ended, or that its recipient left off it (the
  // ask ended on that, or Korvale typed a notice in): a later word of it is
  // kept for `korvale tasks` and never typed in as a new turn.
  bool end_told = false;

  // State delivered; the delivery time set unless it already was.
  void mark_delivered(uint64_t now_ms);
  // Handed to a waiter whose hold still stands at `now_ms`.
  bool held_by_a_waiter(uint64_t now_ms) const { return lease && now_ms < lease->until_ms; }
  // The row of the `tasks` listing (the machine note, when wanted, is added by the caller).
  bridge_wire::TaskSummary summary() const;
  // A result its sender has collected: nobody asks for this record again.
  bool collected() const { return result.has_value() && result_read; }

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

}  // namespace bridge_core::tasks

template <>
struct json::Describe<bridge_core::tasks::CancelReason> {
  using E = bridge_core::tasks::CancelReason;
  static constexpr auto enumeration = json::enumeration<E>(
      "CancelReason",
      {{E::Sender, "sender"}, {E::Cascade, "cascade"}, {E::Replaced, "replaced"}, {E::Budget, "budget"}});
};

template <>
struct json::Describe<bridge_core::tasks::Lost> {
  using E = bridge_core::tasks::Lost;
  static constexpr auto enumeration = json::enumeration<E>(
      "Lost", {{E::Ended, "ended"}, {E::Restarted, "restarted"}, {E::WithKorvale, "with_korvale"}});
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
      json::field("lost", &T::lost, json::OmitAbsent),
      json::field("session_ended_reported", &T::session_ended_reported, json::Default | json::OmitDefault),
      json::field("delivered_run", &T::delivered_run, json::OmitAbsent),
      json::field("typed", &T::typed, json::Default | json::OmitDefault),
      json::field("handed_out", &T::handed_out, json::Default | json::OmitDefault),
      json::field("end_told", &T::end_told, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<bridge_core::tasks::PendingRequest> {
  using T = bridge_core::tasks::PendingRequest;
  static constexpr auto record =
      json::record<T>("PendingRequest", json::field("id", &T::id), json::field("from_host", &T::from_host),
                      json::field("requester", &T::requester), json::field("command", &T::command),
                      json::field("session", &T::session));
};

/*
 * Defines plain value records for vendor totals, compactions, bindings, peers, prompts, turns,
 * task events and gaps, and how each looks as JSON. The structs hold data and compare member by
 * member; the Describe specialisations further down name their fields and give the enumerations
 * their words. from_record fills the vendor total, compaction and uncounted records, and
 * Fact::key() takes a fact's key from the members here. A new member must be added to both the
 * struct and its description, or it never reaches the line.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "usage_stats/facts/agent_word.h"
#include "usage_stats/facts/counts.h"

// The records of the ten fact kinds besides the call (call.h), with their
// enumerations. Members are declared, written and read in the order of the
// fact line.
namespace usage_stats::facts {

// One model's counts in a vendor total: on the line a two-element array,
// the model name then its counts.
struct ModelCounts {
  std::string model;
  Counts counts;
  friend bool operator==(const ModelCounts&, const ModelCounts&) = default;
};

// Totals as the vendor reports them, per model and overall. When filled by from_record, their
// cache writes all sit in the unknown lifetime, since the source gives no split.
struct VendorTotal {
  std::string key;
  AgentWord agent;
  std::string session;
  int64_t run_start_ms = 0;
  int64_t at_ms = 0;
  std::vector<ModelCounts> models;  // in the vendor's order
  // Absent when the vendor gave no overall figure. It is copied, not computed, so nothing here
  // makes it agree with the sum of `models`.
  std::optional<Counts> all;
  std::optional<double> cost_usd;  // not finite: written as null
  bool has_unknown_model_cost = false;
  uint64_t web_search_requests = 0;
  // Absent means that no figure was given, which is different from a reported 0.
  std::optional<uint64_t> credits_nano;
  // Written as null when not finite, like `cost_usd`.
  std::optional<double> premium_requests;
  friend bool operator==(const VendorTotal&, const VendorTotal&) = default;
};

// from_record fills this by position, so the member order matters there too. The two token counts
// share a type, and swapping them would still compile.
struct CompactionFact {
  std::string key;
  AgentWord agent;
  std::string session;
  int64_t at_ms = 0;
  std::optional<uint64_t> pre_tokens;
  std::optional<uint64_t> post_tokens;
  friend bool operator==(const CompactionFact&, const CompactionFact&) = default;
};

// Chosen by from_record, as the usage record itself carries no reason.
enum class UncountedWhy {
  TotalWithoutBreakdown
};

// Holds a bare total that cannot be spread over input, output and cache counts, so it stays a kind
// of its own instead of a call. It is also filled by position in from_record.
struct UncountedFact {
  std::string key;
  AgentWord agent;
  std::string session;
  int64_t at_ms = 0;
  uint64_t total_tokens = 0;
  UncountedWhy reason = UncountedWhy::TotalWithoutBreakdown;
  friend bool operator==(const UncountedFact&, const UncountedFact&) = default;
};

enum class BindingSource {
  Hook,
  Launch
};

// Ties a peer to an agent's session. The key is made of agent, session and peer id, so a Hook
// binding at 4 and a Launch binding at 99 for the same three have one key, though they compare
// unequal.
struct Binding {
  std::string peer_id;
  AgentWord agent;
  std::string session;
  int64_t at_ms = 0;
  BindingSource source = BindingSource::Hook;
  friend bool operator==(const Binding&, const Binding&) = default;
};

// Identified by peer id and time together: the same id at another time is another fact, while a
// change in preset, role or model alone leaves the key as it was.
struct Peer {
  std::string peer_id;
  int64_t at_ms = 0;
  std::string preset;
  std::optional<std::string> role;
  bool orchestrator = false;
  std::optional<std::string> agent_model;
  bool sandboxed = false;
  friend bool operator==(const Peer&, const Peer&) = default;
};

struct PeerClosed {
  std::string peer_id;
  int64_t at_ms = 0;
  // Absent when no exit code is known, which must not be read as an exit with 0.
  std::optional<int32_t> exit;
  friend bool operator==(const PeerClosed&, const PeerClosed&) = default;
};

enum class PromptKind {
  Task,
  Result,
  Direct
};

// The key uses only peer id and time, so two prompts to one peer in the same millisecond share a
// key even if their kind or task differs.
struct Prompt {
  std::string peer_id;
  int64_t at_ms = 0;
  PromptKind kind = PromptKind::Direct;
  // Nothing in the struct ties this to `kind`; code that reads a Task or Result prompt still has
  // to check that it is set.
  std::optional<std::string> task_id;
  friend bool operator==(const Prompt&, const Prompt&) = default;
};

enum class TurnEnd {
  Done,
  Interrupted
};

// Identified by peer id and start. A turn from 1 to 8 that is Done and one from 1 to 20 that was
// Interrupted have the same key, "turn:p:1".
struct Turn {
  std::string peer_id;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  TurnEnd ended = TurnEnd::Done;
  friend bool operator==(const Turn&, const Turn&) = default;
};

// The wire word of the event is also the last part of a task event's key, so changing a word
// changes the keys as well as the lines.
enum class TaskEventKind {
  Created,
  Delivered,
  Result,
  Cancelled,
  Expired,
  Replaced,
  SessionEnded
};

// Travels beside the event kind and is not derived from it: a "result" event, for example, can
// belong to a task that failed.
enum class TaskState {
  Open,
  Done,
  Failed,
  Cancelled
};

// Why the bridge itself failed a task, on its "result" event: the program
// the task went into ended before it reported.
enum class TaskLost {
  Ended,            // its terminal ended
  Restarted,        // a new start of its terminal took its place
  KorvaleRestarted  // the host service restarted with it
};

// Identified by host, layer key, task id and event kind. All other members, `at_ms` included, stay
// out of the key: Created at 1 and Created at 50 for one task give the same key.
struct TaskEvent {
  std::string host;
  std::string layer_key;
  std::string task_id;
  TaskEventKind event = TaskEventKind::Created;
  int64_t at_ms = 0;
  std::string sender;
  std::string recipient;
  std::optional<std::string> parent;
  std::optional<std::string> rework_of;
  std::optional<std::string> replaces;
  uint32_t round = 0;
  TaskState state = TaskState::Open;
  std::optional<std::string> forwarded_from;
  std::optional<std::string> forwarded_to;
  // On a "delivered" event: the bridge typed the task into its recipient's
  // prompt at `at_ms`. Written only when set; older hosts never set it.
  bool typed = false;
  // Left off the line when absent, unlike optional members such as `parent`, whose field has no
  // such flag.
  std::optional<TaskLost> lost;
  friend bool operator==(const TaskEvent&, const TaskEvent&) = default;
};

// Five reasons, where the wire's gap of a batch knows two: the host writes
// "spool_full" and, for spooled lines found lost when the spool is opened,
// "unreadable_log"; the desktop records the others.
enum class GapReason {
  SpoolFull,
  UnreadableLog,
  OlderHost,
  ConsumerExpired,
  Evicted
};

// A range of sequence numbers that is missing for a host. Host and range form the key, as in
// "gap:h:10:20", so the same range with another reason, other times or other consumers has the
// same key.
struct Gap {
  std::string host;  // empty when the writer has no host id
  int64_t from_ms = 0;
  int64_t to_ms = 0;
  uint64_t seq_from = 0;
  uint64_t seq_to = 0;
  // Equality compares this list in order, so the same names in another order make two gaps
  // unequal.
  std::vector<std::string> consumers;
  GapReason reason = GapReason::SpoolFull;

  // Gives an independent copy, with its own strings and consumer list.
  Gap clone() const { return *this; }
  friend bool operator==(const Gap&, const Gap&) = default;
};

}  // namespace usage_stats::facts

// Written by hand because a record description yields named fields, while this type is an array
// read by position. The bodies are in kinds.cpp.
template <>
struct json::Codec<usage_stats::facts::ModelCounts> {
  static constexpr bool may_fail = false;
  // Also used by read() as the expected type when the node is not an array.
  static std::string expecting() { return "a model name and its counts"; }
  static void read(json::Reader& r, json::NodeId id, usage_stats::facts::ModelCounts& out);
  static void write(json::Writer& w, const usage_stats::facts::ModelCounts& v);
};

// Here and in the enumerations below, the enumerator can be renamed freely, but the string is the
// format: lines already written hold it.
template <>
struct json::Describe<usage_stats::facts::UncountedWhy> {
  using E = usage_stats::facts::UncountedWhy;
  static constexpr auto enumeration =
      json::enumeration<E>("UncountedWhy", {{E::TotalWithoutBreakdown, "total_without_breakdown"}}).only_strings();
};
template <>
struct json::Describe<usage_stats::facts::BindingSource> {
  using E = usage_stats::facts::BindingSource;
  static constexpr auto enumeration =
      json::enumeration<E>("BindingSource", {{E::Hook, "hook"}, {E::Launch, "launch"}}).only_strings();
};
template <>
struct json::Describe<usage_stats::facts::PromptKind> {
  using E = usage_stats::facts::PromptKind;
  static constexpr auto enumeration =
      json::enumeration<E>("PromptKind", {{E::Task, "task"}, {E::Result, "result"}, {E::Direct, "direct"}})
          .only_strings();
};
template <>
struct json::Describe<usage_stats::facts::TurnEnd> {
  using E = usage_stats::facts::TurnEnd;
  static constexpr auto enumeration =
      json::enumeration<E>("TurnEnd", {{E::Done, "done"}, {E::Interrupted, "interrupted"}}).only_strings();
};
// Each word here must stay distinct, since it is what separates the events of one task in their
// keys.
template <>
struct json::Describe<usage_stats::facts::TaskEventKind> {
  using E = usage_stats::facts::TaskEventKind;
  static constexpr auto enumeration = json::enumeration<E>("TaskEventKind", {{E::Created, "created"},
                                                                             {E::Delivered, "delivered"},
                                                                             {E::Result, "result"},
                                                                             {E::Cancelled, "cancelled"},
                                                                             {E::Expired, "expired"},
                                                                             {E::Replaced, "replaced"},
                                                                             {E::SessionEnded, "session_ended"}})
                                          .only_strings();
};
template <>
struct json::Describe<usage_stats::facts::TaskState> {
  using E = usage_stats::facts::TaskState;
  static constexpr auto enumeration =
      json::enumeration<E>("TaskState",
                           {{E::Open, "open"}, {E::Done, "done"}, {E::Failed, "failed"}, {E::Cancelled, "cancelled"}})
          .only_strings();
};
// These words appear only on events where `lost` is set; otherwise the whole field is missing.
template <>
struct json::Describe<usage_stats::facts::TaskLost> {
  using E = usage_stats::facts::TaskLost;
  static constexpr auto enumeration = json::enumeration<E>(
      "TaskLost", {{E::Ended, "ended"}, {E::Restarted, "restarted"}, {E::KorvaleRestarted, "korvale_restarted"}})
                                          .only_strings();
};
// A reason added to the enumeration needs its word here as well, as the pairs are listed by hand.
template <>
struct json::Describe<usage_stats::facts::GapReason> {
  using E = usage_stats::facts::GapReason;
  static constexpr auto enumeration = json::enumeration<E>("GapReason", {{E::SpoolFull, "spool_full"},
                                                                         {E::UnreadableLog, "unreadable_log"},
                                                                         {E::OlderHost, "older_host"},
                                                                         {E::ConsumerExpired, "consumer_expired"},
                                                                         {E::Evicted, "evicted"}})
                                          .only_strings();
};

// The field order is the order on the line and follows the struct. JSON has no NaN or infinity,
// hence the null rule on both floating-point fields.
template <>
struct json::Describe<usage_stats::facts::VendorTotal> {
  using T = usage_stats::facts::VendorTotal;
  static constexpr auto record = json::record<T>(
      "VendorTotal", json::field("key", &T::key), json::field("agent", &T::agent), json::field("session", &T::session),
      json::field("run_start_ms", &T::run_start_ms), json::field("at_ms", &T::at_ms), json::field("models", &T::models),
      json::field("all", &T::all), json::field("cost_usd", &T::cost_usd, json::NonFiniteAsNull),
      json::field("has_unknown_model_cost", &T::has_unknown_model_cost),
      json::field("web_search_requests", &T::web_search_requests), json::field("credits_nano", &T::credits_nano),
      json::field("premium_requests", &T::premium_requests, json::NonFiniteAsNull));
};
// The optional token counts carry no omit flag, so an unknown count is not dropped from the line
// the way `lost` is on a task event.
template <>
struct json::Describe<usage_stats::facts::CompactionFact> {
  using T = usage_stats::facts::CompactionFact;
  static constexpr auto record =
      json::record<T>("CompactionFact", json::field("key", &T::key), json::field("agent", &T::agent),
                      json::field("session", &T::session), json::field("at_ms", &T::at_ms),
                      json::field("pre_tokens", &T::pre_tokens), json::field("post_tokens", &T::post_tokens));
};
template <>
struct json::Describe<usage_stats::facts::UncountedFact> {
  using T = usage_stats::facts::UncountedFact;
  static constexpr auto record =
      json::record<T>("UncountedFact", json::field("key", &T::key), json::field("agent", &T::agent),
                      json::field("session", &T::session), json::field("at_ms", &T::at_ms),
                      json::field("total_tokens", &T::total_tokens), json::field("reason", &T::reason));
};
template <>
struct json::Describe<usage_stats::facts::Binding> {
  using T = usage_stats::facts::Binding;
  static constexpr auto record = json::record<T>("Binding", json::field("peer_id", &T::peer_id),
                                                 json::field("agent", &T::agent), json::field("session", &T::session),
                                                 json::field("at_ms", &T::at_ms), json::field("source", &T::source));
};
template <>
struct json::Describe<usage_stats::facts::Peer> {
  using T = usage_stats::facts::Peer;
  static constexpr auto record = json::record<T>(
      "Peer", json::field("peer_id", &T::peer_id), json::field("at_ms", &T::at_ms), json::field("preset", &T::preset),
      json::field("role", &T::role), json::field("orchestrator", &T::orchestrator),
      json::field("agent_model", &T::agent_model), json::field("sandboxed", &T::sandboxed));
};
template <>
struct json::Describe<usage_stats::facts::PeerClosed> {
  using T = usage_stats::facts::PeerClosed;
  static constexpr auto record = json::record<T>("PeerClosed", json::field("peer_id", &T::peer_id),
                                                 json::field("at_ms", &T::at_ms), json::field("exit", &T::exit));
};
template <>
struct json::Describe<usage_stats::facts::Prompt> {
  using T = usage_stats::facts::Prompt;
  static constexpr auto record =
      json::record<T>("Prompt", json::field("peer_id", &T::peer_id), json::field("at_ms", &T::at_ms),
                      json::field("kind", &T::kind), json::field("task_id", &T::task_id));
};
template <>
struct json::Describe<usage_stats::facts::Turn> {
  using T = usage_stats::facts::Turn;
  static constexpr auto record =
      json::record<T>("Turn", json::field("peer_id", &T::peer_id), json::field("start_ms", &T::start_ms),
                      json::field("end_ms", &T::end_ms), json::field("ended", &T::ended));
};
// `typed` and `lost` are the two fields that may be missing. A false `typed` is not written and a
// line without it reads as false, so lines from older hosts still load; `lost` is left out while
// absent.
template <>
struct json::Describe<usage_stats::facts::TaskEvent> {
  using T = usage_stats::facts::TaskEvent;
  static constexpr auto record = json::record<T>(
      "TaskEvent", json::field("host", &T::host), json::field("layer_key", &T::layer_key),
      json::field("task_id", &T::task_id), json::field("event", &T::event), json::field("at_ms", &T::at_ms),
      json::field("sender", &T::sender), json::field("recipient", &T::recipient), json::field("parent", &T::parent),
      json::field("rework_of", &T::rework_of), json::field("replaces", &T::replaces), json::field("round", &T::round),
      json::field("state", &T::state), json::field("forwarded_from", &T::forwarded_from),
      json::field("forwarded_to", &T::forwarded_to), json::field("typed", &T::typed, json::Default | json::OmitDefault),
      json::field("lost", &T::lost, json::OmitAbsent));
};
// The description covers every data member, so `host` is on the line even when it is empty.
template <>
struct json::Describe<usage_stats::facts::Gap> {
  using T = usage_stats::facts::Gap;
  static constexpr auto record = json::record<T>(
      "Gap", json::field("host", &T::host), json::field("from_ms", &T::from_ms), json::field("to_ms", &T::to_ms),
      json::field("seq_from", &T::seq_from), json::field("seq_to", &T::seq_to), json::field("consumers", &T::consumers),
      json::field("reason", &T::reason));
};

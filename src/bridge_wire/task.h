#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge_wire/contract.h"
#include "platform/json/json.h"

// One task handed from one agent to another, as the bridge keeps, delivers
// and forwards it. One shape everywhere: absent members are left out (never
// written as null), `round` is left out when 0.
namespace bridge_wire {

enum class TaskState {
  Pending,    // accepted, not yet with the recipient
  Delivered,  // typed into the recipient's terminal, or fetched by it
  Completed,  // the recipient submitted its result as done
  Failed,     // submitted as failed, or ended by the bridge
};

struct TaskDelivery {
  std::string id;  // "task-<start time hex>-<n>"
  std::string sender;
  std::string recipient;
  uint64_t created_at_ms = 0;
  TaskState state = TaskState::Pending;
  std::string prompt;
  std::optional<TaskContract> contract;
  std::optional<std::string> parent;  // the task the sender was working on
  uint32_t round = 0;                 // hand-off depth
  std::optional<uint64_t> deadline_ms;
  std::optional<std::string> held;      // why the recipient cannot take it now
  std::optional<std::string> rerouted;  // the sentence recording a reroute
  std::optional<uint64_t> delivered_at_ms;
  std::optional<std::string> rework_of;
  std::optional<std::string> replaces;
  std::optional<std::string> superseded_by;
  friend bool operator==(const TaskDelivery&, const TaskDelivery&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::TaskState> {
  using E = bridge_wire::TaskState;
  static constexpr auto enumeration = json::enumeration<E>(
      "TaskState",
      {{E::Pending, "pending"}, {E::Delivered, "delivered"}, {E::Completed, "completed"}, {E::Failed, "failed"}});
};

template <>
struct json::Describe<bridge_wire::TaskDelivery> {
  using T = bridge_wire::TaskDelivery;
  static constexpr auto record =
      json::record<T>(
          "TaskDelivery", json::field("id", &T::id), json::field("sender", &T::sender),
          json::field("recipient", &T::recipient), json::field("created_at_ms", &T::created_at_ms),
          json::field("state", &T::state), json::field("prompt", &T::prompt),
          json::field("contract", &T::contract, json::OmitAbsent), json::field("parent", &T::parent, json::OmitAbsent),
          json::field("round", &T::round, json::Default | json::OmitDefault),
          json::field("deadline_ms", &T::deadline_ms, json::OmitAbsent),
          json::field("held", &T::held, json::OmitAbsent), json::field("rerouted", &T::rerouted, json::OmitAbsent),
          json::field("delivered_at_ms", &T::delivered_at_ms, json::OmitAbsent),
          json::field("rework_of", &T::rework_of, json::OmitAbsent),
          json::field("replaces", &T::replaces, json::OmitAbsent),
          json::field("superseded_by", &T::superseded_by, json::OmitAbsent))
          .with_array_form();
};

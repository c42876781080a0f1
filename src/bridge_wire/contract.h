#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

// The terms a sender attaches to a task. Every field has a default, so any
// combination is a valid record; the bridge, not the record, limits counts,
// lengths and ranges when a task is sent. A field holding its default is
// left out on writing, so a contract without terms is written as {}.
namespace bridge_wire {

struct TaskBudget {
  std::optional<uint32_t> minutes;  // counted from the task's creation
  std::optional<uint64_t> tokens;   // the recipient agent's use since then
  friend bool operator==(const TaskBudget&, const TaskBudget&) = default;
};

struct Handoff {
  std::vector<std::string> files;      // where the recipient starts
  std::vector<std::string> decisions;  // not to be reopened
  friend bool operator==(const Handoff&, const Handoff&) = default;
};

struct TaskContract {
  std::vector<std::string> acceptance;  // when the task is done, one criterion each
  std::optional<TaskBudget> budget;
  std::optional<uint32_t> max_rounds;  // hand-off levels allowed below the task
  std::optional<Handoff> handoff;
  bool reroute = false;  // a free agent of the same role may take it while the named one is held
  friend bool operator==(const TaskContract&, const TaskContract&) = default;
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::TaskBudget> {
  using T = bridge_wire::TaskBudget;
  static constexpr auto record = json::record<T>("TaskBudget", json::field("minutes", &T::minutes, json::OmitAbsent),
                                                 json::field("tokens", &T::tokens, json::OmitAbsent))
                                     .with_array_form();
};

template <>
struct json::Describe<bridge_wire::Handoff> {
  using T = bridge_wire::Handoff;
  static constexpr auto record =
      json::record<T>("Handoff", json::field("files", &T::files, json::Default | json::OmitEmpty),
                      json::field("decisions", &T::decisions, json::Default | json::OmitEmpty))
          .with_array_form();
};

template <>
struct json::Describe<bridge_wire::TaskContract> {
  using T = bridge_wire::TaskContract;
  static constexpr auto record =
      json::record<T>("TaskContract", json::field("acceptance", &T::acceptance, json::Default | json::OmitEmpty),
                      json::field("budget", &T::budget, json::OmitAbsent),
                      json::field("max_rounds", &T::max_rounds, json::OmitAbsent),
                      json::field("handoff", &T::handoff, json::OmitAbsent),
                      json::field("reroute", &T::reroute, json::Default | json::OmitDefault))
          .with_array_form();
};

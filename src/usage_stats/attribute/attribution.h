#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "usage_stats/attribute/task_window.h"

// Whom one model call is attributed to, and how each part was found.
// World::attribute_all (world.h) computes one per call.
namespace usage_stats::attribute {

enum class AttributedBy {
  Binding,  // the agent session was bound to a terminal
  Cwd       // only the call's working folder named a project
};

// How the binding of a session was found for a call's time.
enum class BindingBy {
  Launch,   // the latest binding at or before the call, recorded at launch
  Hook,     // the same, reported by an agent hook
  Backfill  // none at or before; the first one at most ten minutes after
};

struct Attribution {
  std::optional<std::string> peer_id;
  std::optional<std::string> project_id;
  std::optional<std::string> canvas_id;
  std::optional<std::string> layer_id;  // "base" when the peer or root names no layer
  std::optional<std::string> role;
  std::optional<std::string> task_key;  // task key or direct key
  std::optional<AttributedBy> attributed_by;
  std::optional<TaskBy> task_by;  // absent: the call has no task
  std::optional<BindingBy> binding_by;

  friend bool operator==(const Attribution&, const Attribution&) = default;
};

// The words the store writes into the columns of the same names: "binding"
// or "cwd"; "launch", "hook" or "backfill"; "hook", "delivered" or "none".
// An absent attribution or binding has no word (NULL).
std::optional<std::string_view> attributed_by_word(std::optional<AttributedBy> by);
std::optional<std::string_view> binding_by_word(std::optional<BindingBy> by);
std::string_view task_by_word(std::optional<TaskBy> by);

}  // namespace usage_stats::attribute

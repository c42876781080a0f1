#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usage_db/coverage.h"
#include "usage_db/periods.h"
#include "usage_db/report/internal/keys.h"
#include "usage_stats/export/rows.h"
#include "usage_stats/metrics/amount.h"

// The statistics report: everything the statistics sheet shows for one
// range and, optionally, one project, so that the sheet never reads the
// store itself. The store folds each raw call and each rolled-up daily
// group of the range into a Folded, then copies its totals and breakdowns
// into the Report and adds the layer, task, turn and Copilot figures.
//
//   report::Folded f;
//   f.add({.day = "2026-12-28", .agent = "codex", .status_class = "ok", .amount = a});
//   auto r = db.report(std::nullopt, from_ms, to_ms);   // a whole Report
//
// Status classes of a call: "ok", "waste", "no_result", "direct", "none",
// "adjustment". Outcome words of a raw call: "done", "failed", "abandoned",
// "superseded", "no_result", "running" (the task's status), "direct",
// "between" (no task), "adjustment".
namespace usage_db::report {

using usage_stats::metrics::Amount;

// One call or daily group to fold; its texts are borrowed for the call.
struct FoldRow {
  std::string_view day;
  std::string_view project;  // "" when none
  std::string_view role;     // "" when none
  std::string_view layer;    // layer id, "" when none
  std::string_view agent;
  std::string_view model;  // "" when the call named none
  std::string_view status_class;
  Amount amount;
  uint64_t approx_tokens = 0;  // tokens counted approximately
  bool is_rework = false;      // of a task that redoes another
};

struct LayerSum {
  Amount amount;
  uint64_t approx_tokens = 0;
};

using ByText = std::map<std::string, Amount, std::less<>>;
// (agent, model) -> Amount.
using ByModel = internal::KeyMap<2, Amount>;
// (project, layer id) -> sums. A layer id such as "base" names a layer of
// every project, so a layer is only ever known with its project.
using ByLayer = internal::KeyMap<2, LayerSum>;
// (project, layer id, role) -> tokens.
using LayerRoles = internal::KeyMap<3, uint64_t>;
// task key -> model -> tokens.
using TaskModels = internal::TextHashMap<std::map<std::string, uint64_t, std::less<>>>;
// peer id -> times of its calls.
using PeerTimes = internal::TextHashMap<std::vector<int64_t>>;

// Adds `amount` to the entry of `key`, copying the key only when the entry
// is new.
void plus(ByText& map, std::string_view key, const Amount& amount);

// The running sums of one report. Starts empty.
struct Folded {
  internal::PairSet sessions;  // (agent, session) of in-share, non-adjustment raw calls
  TaskModels task_models;
  PeerTimes peer_times;
  Amount total;
  Amount waste;
  Amount rework;
  Amount direct;
  Amount no_result;
  Amount adjustment;
  uint64_t approx_tokens = 0;
  ByText by_day;
  ByText by_role;
  ByModel by_model;
  ByText by_class;
  ByText by_outcome;  // filled by the report's reading of raw calls, not by add()
  ByLayer by_layer;
  LayerRoles layer_roles;
  Amount outside;  // raw calls that do not count in the shares

  // Folds one row into every total and breakdown. A rework row counts in
  // its class total as well as in `rework`.
  void add(const FoldRow& row);
};

struct KeyAmount {
  std::string key;
  Amount amount;
  friend bool operator==(const KeyAmount&, const KeyAmount&) = default;
};

struct ModelAmount {
  std::string agent;
  std::string model;  // "" when the calls named none
  Amount amount;
  friend bool operator==(const ModelAmount&, const ModelAmount&) = default;
};

// Turns of one agent preset that started in the range.
struct TurnCount {
  std::string preset;  // "unknown" for a terminal no peer fact describes
  uint64_t turns = 0;
  uint64_t with_usage = 0;  // with a recorded call between their start and end
  friend bool operator==(const TurnCount&, const TurnCount&) = default;
};

struct TaskStat {
  usage_stats::exports::TaskRow row;
  // The model with most tokens among the task's in-share raw calls of the
  // range; absent when none is known (for instance after a roll-up).
  std::optional<std::string> top_model;
  friend bool operator==(const TaskStat&, const TaskStat&) = default;
};

struct RoleTokens {
  std::string role;  // "" for no role
  uint64_t tokens = 0;
  friend bool operator==(const RoleTokens&, const RoleTokens&) = default;
};

struct LayerStat {
  // The stored layer with its task count and token totals for the range.
  usage_stats::exports::LayerRow row;
  std::vector<RoleTokens> roles;  // most tokens first, then by role
  std::optional<std::string> merge_method;
  uint64_t approx_tokens = 0;
  uint64_t cost_unknown_tokens = 0;
  friend bool operator==(const LayerStat&, const LayerStat&) = default;
};

// Tasks by their peak context ratio: below 0.5, below 0.8, below 0.95, the
// rest.
using ContextPeaks = std::array<uint64_t, 4>;

// A default Report has every list empty, every amount and count zero and
// raw_outcomes false.
struct Report {
  std::vector<KeyAmount> by_day;  // the trend, by day text
  std::vector<KeyAmount> by_role;
  std::vector<ModelAmount> by_model;
  std::vector<KeyAmount> by_layer;  // by layer id, the projects' together
  // Outcome words when raw_outcomes, else status classes.
  std::vector<KeyAmount> by_outcome;
  std::vector<LayerStat> layers;  // by project id, then layer id
  // Started in the range, by start, then key; then those never taken up
  // that were sent in it, by that time, then key.
  std::vector<TaskStat> tasks;
  std::vector<TurnCount> turns;   // by preset
  std::vector<Period> periods;    // every enabled period, oldest first
  Coverage coverage;              // narrowed to the range and project
  int64_t from_ms = 0;            // included
  int64_t to_ms = 0;              // included
  Amount total;
  Amount waste;
  Amount rework;
  Amount direct;
  Amount no_result;
  Amount adjustment;
  uint64_t approx_tokens = 0;
  Amount outside;              // usage not started in Korvale terminals
  uint64_t merged_layers = 0;  // layers merged in the range
  uint64_t merged_lines = 0;   // lines added and removed by those layers
  uint64_t sessions = 0;
  ContextPeaks context_peaks{};
  uint64_t compacted_tasks = 0;
  // Copilot's own counts, for information: never part of a cost or token figure.
  uint64_t copilot_credits_nano = 0;
  double copilot_premium_requests = 0;
  int64_t rolled_up_through = 0;  // calls before it live only in daily groups
  bool raw_outcomes = false;      // from_ms >= rolled_up_through

  friend bool operator==(const Report&, const Report&) = default;
};

}  // namespace usage_db::report

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "usage_db/db.h"

// Stored rows written straight into the tables, with the columns a test
// cares about named and the rest at plain defaults, for tests of what reads
// them (reports, listings).
//
//   insert(store.db, CallRow{.key = "k1", .at_ms = 10, .project_id = "p", .input = 100});
//   insert(store.db, DailyRow{.day = "day-3", .agent = "codex", .input = 5});
namespace usage_db::testing {

struct CallRow {
  std::string key;
  int64_t at_ms = 0;
  std::optional<std::string> day;  // the store's day of at_ms when absent
  std::string agent = "claude-code";
  std::string session = "s1";
  std::optional<std::string> model = "claude-sonnet-4-5";
  std::string kind = "call";
  std::string status = "ok";
  std::optional<std::string> peer_id;
  std::optional<std::string> project_id;
  std::optional<std::string> canvas_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::optional<std::string> task_key;
  std::string status_class = "none";
  bool is_rework = false;
  int64_t approx = 0;
  bool in_shares = true;
  std::optional<double> cost_usd = 0.01;
  int64_t input = 0;
  int64_t output = 0;
  int64_t cache_read = 0;
  int64_t cache_write_short = 0;
  int64_t cache_write_long = 0;
  int64_t cache_write_unknown = 0;
  int64_t reasoning = 0;
};

struct DailyRow {
  std::string day;
  std::string project_id;
  std::string canvas_id;
  std::string layer_id;
  std::string role;
  std::string agent = "claude-code";
  std::string model = "claude-sonnet-4-5";
  std::string status_class = "none";
  bool is_rework = false;
  bool in_shares = true;
  int64_t calls = 1;
  int64_t input = 0;
  int64_t output = 0;
  int64_t cache_read = 0;
  int64_t cache_write = 0;
  int64_t reasoning = 0;
  double cost_usd = 0;
  int64_t cost_unknown_tokens = 0;
  int64_t approx_tokens = 0;
};

struct TaskRow {
  std::string task_key;
  std::string kind = "task";
  std::string status = "done";
  std::optional<std::string> project_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::optional<std::string> agent;
  std::optional<int64_t> created_ms;
  std::optional<int64_t> started_ms;
  std::optional<int64_t> ended_ms;
  std::optional<std::string> start_by;
  int64_t input = 0;
  std::optional<double> cost_usd;
  std::optional<double> peak_context_ratio;
  int64_t compactions = 0;
  std::optional<std::string> recipient_peer;
};

struct LayerRow {
  std::string project_id;
  std::string layer_id;
  std::string kind = "layer";
  std::optional<std::string> name;
  std::optional<std::string> outcome;
  std::optional<std::string> merge_method;
  std::optional<int64_t> merged_ms;
  std::optional<int64_t> lines_added;
  std::optional<int64_t> lines_removed;
};

// Each throws with the store's error text when the insert fails.
void insert(Db& db, const CallRow& row);
void insert(Db& db, const DailyRow& row);
void insert(Db& db, const TaskRow& row);
void insert(Db& db, const LayerRow& row);

}  // namespace usage_db::testing

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The records that carry an export from the statistics store to the files:
// one record per line of calls.csv, tasks.csv, layers.csv and daily.csv, and
// Export, which bundles them with the price table's version.
//
//   exports::Export e = ...;          // filled by the statistics store
//   exports::write_all(folder, e);    // the four CSV files and stats.json
//
// Each record lists its fields once, in `fields`: their names are the CSV
// columns and the JSON keys, in that order. Texts are stored words and
// values as they are (UTF-8); the writers guard and quote them.
namespace usage_stats::exports {

// A time: signed Unix milliseconds, written everywhere as iso_utc text.
struct Ms {
  int64_t unix_ms = 0;
  friend bool operator==(const Ms&, const Ms&) = default;
};

// One stored model call (calls.csv, 28 columns).
struct CallRow {
  std::string key;
  Ms at;
  std::string day;  // the day the call is counted in, as stored
  std::string agent;
  std::optional<std::string> model;
  std::string session;
  std::string kind;    // the call row's kind word as stored ("adjustment", "compaction", ...)
  std::string status;  // "ok", "error", "aborted"
  std::optional<std::string> project_id;
  std::optional<std::string> canvas_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::optional<std::string> task_key;
  std::optional<std::string> binding_by;  // how the terminal binding was found
  std::optional<std::string> task_by;     // how the task was found
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write_short = 0;
  uint64_t cache_write_long = 0;
  uint64_t cache_write_unknown = 0;
  uint64_t reasoning = 0;
  std::optional<double> cost_usd;  // absent: no list price applies
  std::optional<std::string> price_version;
  std::optional<uint64_t> tool_calls;
  std::optional<uint64_t> duration_ms;
  std::optional<uint64_t> context_tokens;
  std::optional<uint64_t> context_window;

  template <typename F>
  void fields(F&& f) const {
    f("key", key), f("at", at), f("day", day), f("agent", agent), f("model", model), f("session", session);
    f("kind", kind), f("status", status), f("project_id", project_id), f("canvas_id", canvas_id);
    f("layer_id", layer_id), f("role", role), f("task_key", task_key), f("binding_by", binding_by);
    f("task_by", task_by), f("input", input), f("output", output), f("cache_read", cache_read);
    f("cache_write_short", cache_write_short), f("cache_write_long", cache_write_long);
    f("cache_write_unknown", cache_write_unknown), f("reasoning", reasoning), f("cost_usd", cost_usd);
    f("price_version", price_version), f("tool_calls", tool_calls), f("duration_ms", duration_ms);
    f("context_tokens", context_tokens), f("context_window", context_window);
  }
  friend bool operator==(const CallRow&, const CallRow&) = default;
};

// One task, between agents or a direct conversation (tasks.csv, 22
// columns); the statistics report lists its tasks in the same record.
struct TaskRow {
  std::string task_key;
  std::string kind;  // "direct" for a direct conversation
  std::string status;
  std::optional<std::string> project_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::optional<std::string> agent;
  std::optional<std::string> parent_key;
  std::optional<std::string> rework_of_key;
  std::optional<Ms> started;
  std::optional<Ms> ended;
  bool approximate = false;  // the start is the delivery time: no prompt hook marked it
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;  // all lifetimes together
  std::optional<double> cost_usd;
  uint64_t cost_unknown_tokens = 0;
  uint64_t calls = 0;
  uint64_t tool_calls = 0;
  std::optional<double> peak_context_ratio;
  uint64_t compactions = 0;
  // The agent terminal it went to ("w:c@layer:2"), which the statistics
  // sheet names by its node; not a column of tasks.csv.
  std::optional<std::string> recipient_peer;
  // When it was handed over, which the sheet times it from; not a column
  // of tasks.csv either.
  std::optional<Ms> created;

  template <typename F>
  void fields(F&& f) const {
    f("task_key", task_key), f("kind", kind), f("status", status), f("project_id", project_id);
    f("layer_id", layer_id), f("role", role), f("agent", agent), f("parent_key", parent_key);
    f("rework_of_key", rework_of_key), f("started", started), f("ended", ended), f("approximate", approximate);
    f("input", input), f("output", output), f("cache_read", cache_read), f("cache_write", cache_write);
    f("cost_usd", cost_usd), f("cost_unknown_tokens", cost_unknown_tokens), f("calls", calls);
    f("tool_calls", tool_calls), f("peak_context_ratio", peak_context_ratio), f("compactions", compactions);
  }
  friend bool operator==(const TaskRow&, const TaskRow&) = default;
};

// One layer with the totals of its calls (layers.csv, 14 columns); the
// statistics report's layer list carries the same record.
struct LayerRow {
  std::string project_id;
  std::string layer_id;
  std::string kind;
  std::optional<std::string> name;
  std::optional<std::string> outcome;
  std::optional<Ms> merged;  // when the layer was found merged
  std::optional<uint64_t> lines_added;
  std::optional<uint64_t> lines_removed;
  uint64_t tasks = 0;
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;
  std::optional<double> cost_usd;  // absent when none of its calls has a known cost

  template <typename F>
  void fields(F&& f) const {
    f("project_id", project_id), f("layer_id", layer_id), f("kind", kind), f("name", name);
    f("outcome", outcome), f("merged", merged), f("lines_added", lines_added), f("lines_removed", lines_removed);
    f("tasks", tasks), f("input", input), f("output", output), f("cache_read", cache_read);
    f("cache_write", cache_write), f("cost_usd", cost_usd);
  }
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

// One group of the daily roll-up (daily.csv, 17 columns).
struct DailyRow {
  std::string day;
  std::optional<std::string> project_id;
  std::optional<std::string> layer_id;
  std::optional<std::string> role;
  std::string agent;
  std::optional<std::string> model;
  std::string status_class;
  bool is_rework = false;
  uint64_t calls = 0;
  uint64_t input = 0;
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;
  uint64_t reasoning = 0;
  std::optional<double> cost_usd;
  uint64_t cost_unknown_tokens = 0;
  uint64_t approx_tokens = 0;

  template <typename F>
  void fields(F&& f) const {
    f("day", day), f("project_id", project_id), f("layer_id", layer_id), f("role", role), f("agent", agent);
    f("model", model), f("status_class", status_class), f("is_rework", is_rework), f("calls", calls);
    f("input", input), f("output", output), f("cache_read", cache_read), f("cache_write", cache_write);
    f("reasoning", reasoning), f("cost_usd", cost_usd), f("cost_unknown_tokens", cost_unknown_tokens);
    f("approx_tokens", approx_tokens);
  }
  friend bool operator==(const DailyRow&, const DailyRow&) = default;
};

// One complete export, in the store's listing order.
struct Export {
  std::string price_version;  // of the built-in price table at the time of the export
  std::vector<CallRow> calls;
  std::vector<TaskRow> tasks;
  std::vector<LayerRow> layers;
  std::vector<DailyRow> daily;

  // Calls, tasks, layers and daily rows together: what an export reports written.
  size_t rows() const { return calls.size() + tasks.size() + layers.size() + daily.size(); }

  friend bool operator==(const Export&, const Export&) = default;
};

// The records the files are made of.
template <typename R>
concept Row = requires(const R& row) {
  row.fields([](std::string_view, const auto&) {});
};

// A record's field names in order: its CSV header and JSON keys.
template <Row R>
std::vector<std::string_view> columns() {
  std::vector<std::string_view> names;
  R{}.fields([&](std::string_view name, const auto&) { names.push_back(name); });
  return names;
}

}  // namespace usage_stats::exports

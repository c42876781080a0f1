#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "usage_db/report/record.h"
#include "usage_stats/metrics/amount.h"

// The tasks of a report as the rows of the tasks table, made one at a time
// so a table can stop early.
//
//   for (const TaskLine& line : task_lines(report.tasks, KindFilter::All, std::nullopt, report.layers)) ...
namespace korvale_desktop::statistics::views {

struct TaskLine {
  std::string key;  // the task key, whole
  std::optional<std::int64_t> started;
  // From when it was handed over (else from its start) to its end, when
  // both are known.
  std::optional<std::int64_t> duration;
  std::string role;                 // "No role" when none
  std::string agent;                // as stored, or "—"
  std::optional<std::string> peer;  // the agent terminal it went to
  std::string model;                // or "—", or kNoCallTied
  std::string status;               // the stored word: "done", "interrupted", ...
  std::string status_text;          // "Done", ...
  std::optional<std::string> tone;  // "warning" or "danger" for a troubled task
  std::string cost_text;
  bool cost_known = false;  // at list prices; else `cost_text` is "—"
  std::string layer;        // its display name; "No layer" without one
  std::optional<std::string> redoes;
  std::optional<double> peak_context;
  ::usage_stats::metrics::Amount amount;  // the cache writes as of unknown lifetime
  std::uint64_t calls = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t compactions = 0;
  bool approximate = false;
  bool direct = false;  // a conversation of a person with the agent, not a task handed to it
  friend bool operator==(const TaskLine&, const TaskLine&) = default;
};

// The model of a task taken up that no call was tied to.
inline constexpr std::string_view kNoCallTied = "no call tied to it";

enum class KindFilter : std::uint8_t {
  Delegated,  // every kind but "direct"
  Direct,
  All,
};

// The line of one task.
TaskLine task_line(const usage_db::report::TaskStat& task, const std::vector<usage_db::report::LayerStat>& layers);

// The lines of the tasks that pass the kind filter and, when one is given,
// have that status, in the tasks' order. Borrows the tasks and the layers.
class TaskLines {
 public:
  TaskLines(std::span<const usage_db::report::TaskStat> tasks, KindFilter kind, std::optional<std::string> status,
            const std::vector<usage_db::report::LayerStat>& layers)
      : tasks_(tasks), kind_(kind), status_(std::move(status)), layers_(&layers) {}

  class iterator {
   public:
    using value_type = TaskLine;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    const TaskLine& operator*() const { return line_; }
    const TaskLine* operator->() const { return &line_; }
    iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const iterator& it, std::default_sentinel_t) { return it.done(); }

   private:
    friend class TaskLines;
    explicit iterator(const TaskLines* owner) : owner_(owner) { settle(); }
    void settle();
    bool done() const { return at_ >= owner_->tasks_.size(); }
    const TaskLines* owner_ = nullptr;
    size_t at_ = 0;
    TaskLine line_;
  };

  iterator begin() const { return iterator(this); }
  std::default_sentinel_t end() const { return {}; }

 private:
  bool keeps(const usage_db::report::TaskStat& task) const;
  std::span<const usage_db::report::TaskStat> tasks_;
  KindFilter kind_;
  std::optional<std::string> status_;
  const std::vector<usage_db::report::LayerStat>* layers_;
};

inline TaskLines task_lines(std::span<const usage_db::report::TaskStat> tasks, KindFilter kind,
                            std::optional<std::string> status, const std::vector<usage_db::report::LayerStat>& layers) {
  return TaskLines(tasks, kind, std::move(status), layers);
}

}  // namespace korvale_desktop::statistics::views

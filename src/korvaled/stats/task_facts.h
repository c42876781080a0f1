#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge_core/observer.h"
#include "korvaled/stats/stats.h"

// The task observer of one layer's bridge: every task event becomes a task
// fact, while collection is on and unless it happened before collection was
// last switched on.
namespace korvaled::stats {

class TaskFacts final : public bridge_core::observer::TaskObserver {
 public:
  TaskFacts(std::string layer_key, std::string peer_prefix, std::shared_ptr<Stats> stats)
      : layer_key_(std::move(layer_key)), peer_prefix_(std::move(peer_prefix)), stats_(std::move(stats)) {}

  void task_event(const bridge_core::observer::TaskEvent& event) override;
  bool active() override { return stats_->active(); }

  // A bridge name "terminal-<digits>" as the terminal's peer id (digits as
  // written); any other name as it is.
  std::string peer(std::string_view name) const;

  // The fact of an event, at its time capped to the signed range.
  facts::TaskEvent fact(const bridge_core::observer::TaskEvent& event, std::string host) const;

 private:
  const std::string layer_key_;
  const std::string peer_prefix_;
  const std::shared_ptr<Stats> stats_;
};

}  // namespace korvaled::stats

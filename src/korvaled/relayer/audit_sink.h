#pragma once

#include <memory>

#include "audit/action.h"
#include "korvaled/relayer/layer_bridges.h"
#include "platform/sys/channel.h"

// Where the relayer's audit records go: to the writer's channel, so that a
// pass never waits for the log's disk, or (no channel, or it is closed)
// straight to the bridges' log. Copies share one order of records.
namespace korvaled::relayer {

class AuditSink {
 public:
  AuditSink(std::shared_ptr<sys::Channel<audit::Action>> channel, std::shared_ptr<LayerBridges> bridges)
      : channel_(std::move(channel)), bridges_(std::move(bridges)) {}

  void record(audit::Action action) const;

 private:
  std::shared_ptr<sys::Channel<audit::Action>> channel_;
  std::shared_ptr<LayerBridges> bridges_;
};

}  // namespace korvaled::relayer

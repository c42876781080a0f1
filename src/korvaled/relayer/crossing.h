#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bridge_core/crossing/relay.h"
#include "korvaled/ports/host_services.h"
#include "korvaled/relayer/audit_sink.h"
#include "korvaled/relayer/desk_stamps.h"
#include "korvaled/relayer/layer_bridges.h"
#include "korvaled/relayer/pass_state.h"
#include "korvaled/server/relay_lease.h"

// The crossing of a pass: one relay round between this service's bridge of
// a layer and the far bridges its carriers reach, each crossing stamped as
// the layer's attendance says and audited. It keeps each layer's back-off
// of items that failed to cross, the stamps an attending desktop left
// unanswered, and the relay clock they are timed by (milliseconds since the
// relayer started, sped up by the test builds' scale).
namespace korvaled::relayer {

// What the relayer does after a crossing.
struct Crossed {
  // An item failed to cross: the layer's topologies are given again.
  bool failed = false;
  // The links something crossed through, or whose far outbox holds more.
  std::vector<LinkKey> carried;
};

class Crossing {
 public:
  Crossing(std::shared_ptr<LayerBridges> bridges, std::shared_ptr<server::relay_lease::RelayLeases> leases,
           std::shared_ptr<ports::RelayAttendance> attendance, AuditSink audits, std::uint32_t clock_scale,
           Clock::time_point started)
      : bridges_(std::move(bridges)),
        leases_(std::move(leases)),
        attendance_(std::move(attendance)),
        audits_(std::move(audits)),
        clock_scale_(clock_scale),
        started_(started) {}

  // A far machine's failure is added to `failed` under its link in
  // `planned`.
  Crossed cross(const hb::LayerKey& layer, const std::string& endpoint, std::span<const Carrier> carriers,
                std::span<const Planned> planned, std::vector<Failure>& failed, Clock::time_point now);

  // This computer slept: every item is tried at once.
  void forget_backoffs() { backoffs_.clear(); }

 private:
  std::uint64_t relay_clock(Clock::time_point now) const;

  std::shared_ptr<LayerBridges> bridges_;
  std::shared_ptr<server::relay_lease::RelayLeases> leases_;
  std::shared_ptr<ports::RelayAttendance> attendance_;  // may be null
  AuditSink audits_;
  std::uint32_t clock_scale_;
  Clock::time_point started_;
  // By endpoint.
  std::map<std::string, bridge_core::relay::Backoff> backoffs_;
  // By endpoint: the items whose stamp the attending desktop left unanswered.
  std::map<std::string, Unanswered> unanswered_;
};

}  // namespace korvaled::relayer

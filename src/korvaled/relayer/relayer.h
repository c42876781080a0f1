#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audit/action.h"
#include "entitlement/managed/loaded.h"
#include "korvaled/ports/host_services.h"
#include "korvaled/relayer/crossing.h"
#include "korvaled/relayer/eligibility.h"
#include "korvaled/relayer/layer_bridges.h"
#include "korvaled/relayer/link.h"
#include "korvaled/relayer/links.h"
#include "korvaled/relayer/notes.h"
#include "korvaled/relayer/reach.h"
#include "korvaled/relayer/sleep_watch.h"
#include "korvaled/relayer/syncs.h"
#include "korvaled/relayer/wake.h"
#include "korvaled/server/relay_lease.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"

// The host service's own relayer: it carries a canvas layer's tasks,
// results, requests and replies between this machine's bridge and the
// bridges of the other machines the layer's stored relay plan names, with
// Korvale open or closed. A layer a desktop attends (its canvas is open
// there) is relayed with all its machines and stamped by that desktop's
// answers; one nobody attends only with the machines the plan lets it
// relay with unattended, each crossing stamped as not synced. An older
// desktop that claims a layer's relay lease relays it itself meanwhile. One thread, a tick every 500 ms, and one
// at once when a bridge (here, or a far one over its link) keeps a new item
// for another machine or a link's connection is made. A link that carried
// nothing for two minutes, with no answer to come over it, stands by: it
// stays open but is asked nothing until an item here is for its machine or
// the far side tells of one. A link that is lost (a cut, the far side
// asleep or restarting) is kept and tried again by the machines' one
// policy (host_client/redial.h: about a second apart while the way is
// closed, backing off towards a minute while the host refuses or drops the
// link) for as long as its machine's agents may send a task, and stands by
// again once back; it goes only when no plan relays with the machine any
// more, and at once when its connection ended then. Every try of a machine
// keeps to that machine's one schedule (reach.h), shared with the remote
// hubs of the desktops here: one try at a time, one back-off for all of
// them, and a "try now" from a desktop, or the machine reached by one,
// tries at once. A far
// service that cannot tell of its items has its link closed instead; the
// next item opens it again, and every two minutes a short look takes what
// the far side's agents sent meanwhile. While a desktop relays the layer,
// its links are kept as they are.
//
// Each step keeps its own state: the links (links.h), the notes of why a
// machine's items wait and the refusals' audit (notes.h), the topologies
// given to each link (syncs.h) and the crossing itself (crossing.h); a
// pass names them in order.
namespace korvaled::relayer {

inline constexpr auto kTickEvery = std::chrono::milliseconds(500);

struct Deps {
  std::shared_ptr<LayerBridges> bridges;
  std::shared_ptr<server::relay_lease::RelayLeases> leases;
  std::shared_ptr<ports::AskpassOffers> offers;  // may be null
  // The layers desktops attend (may be null: none ever is): carried as for
  // an open Korvale, stamped by their desktop's answers.
  std::shared_ptr<ports::RelayAttendance> attendance;
  Connector connect = real_connector();
  // The service's threads, which it stops and joins before it ends: the
  // relayer's own and its links' run there. None (tests): links connect on
  // threads of the relayer's own, joined once its links are gone.
  sys::ThreadSet* threads = nullptr;
  // How many times faster than the monotonic clock the relay clock runs: 1,
  // but for the test builds' hook (Config::relay_clock_scale).
  std::uint32_t clock_scale = 1;
  // Rung by the bridges when an item for another machine is kept: the tick
  // then comes at once. None: a tick every 500 ms only.
  std::shared_ptr<Wake> wake;
  // How long a link carries nothing before it stands by (tests shorten it).
  Clock::duration idle_after = kIdleLink;
  // Where the relayer's audit records go to be written, so that a pass
  // never waits for the log's disk (start() drains it on a thread of its
  // own). None: written by the pass itself.
  std::shared_ptr<sys::Channel<audit::Action>> audits;
  // Each machine's one schedule of tries, which the desktops' remote hubs
  // keep to as well. None: the relayer keeps one of its own.
  std::shared_ptr<Reach> reach;
};

class Relayer {
 public:
  Relayer(Deps deps, entitlement::managed::Loaded managed, Clock::time_point mono, WallClock::time_point wall);

  // One cycle after the sleep: wake check, every stored plan, idle links.
  void tick(Clock::time_point mono, WallClock::time_point wall);

  // Why the machine is not relayed with, or nothing when it is eligible
  // (Eligibility::reason).
  std::optional<std::string> reason(const host_wire::relay::PlannedMachine& machine,
                                    const std::optional<hb::Topology>& topology, std::uint64_t last_revision,
                                    bool had_agents = false, bool attended = false) const {
    return notes_.eligibility().reason(machine, topology, last_revision, had_agents, attended);
  }

  // For tests and the end-to-end view: the link a desktop keeps to a target.
  const Link* link(const LinkKey& key) const { return links_.find(key); }
  std::size_t link_count() const { return links_.size(); }

 private:
  // The layer's eligible machines, relayed by the service or kept for the
  // desktop that relays it.
  void relay(const Plan& stored, Clock::time_point now);
  void pass(const hb::LayerKey& layer, const std::string& endpoint, const std::string& desktop_id,
            const std::vector<const host_wire::relay::PlannedMachine*>& machines, Clock::time_point now);
  // What the machines have to carry: this machine's items for them, and
  // answers still to come from them.
  std::set<std::string> wanted(const hb::LayerKey& layer) const;

  // What the passes read: the stored plans and items, the relay leases and
  // the attendance (may be null).
  struct Sources {
    std::shared_ptr<LayerBridges> bridges;
    std::shared_ptr<server::relay_lease::RelayLeases> leases;
    std::shared_ptr<ports::RelayAttendance> attendance;
  };

  Sources sources_;
  SleepWatch sleep_;
  Notes notes_;
  Links links_;
  Syncs syncs_;
  Crossing crossing_;
};

// Starts the "korvaled-relayer" thread in `deps.threads`; it ends, closing
// its links, once the set is stopped.
std::expected<void, sys::Error> start(Deps deps);

}  // namespace korvaled::relayer

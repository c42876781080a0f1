#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "korvaled/ports/host_services.h"
#include "korvaled/relayer/link.h"
#include "korvaled/relayer/pass_state.h"
#include "korvaled/relayer/reach.h"
#include "korvaled/relayer/wake.h"
#include "platform/sys/thread_set.h"

// The relayer's links, one per (desktop, target): opened for an item or a
// short look in, woken from standing by, lost and tried again by their
// machine's one schedule (reach.h, the one authority of when a machine is
// tried), stood by once idle, and closed. It keeps the links, when each
// closed for carrying nothing (it is looked in on again after kLookInEvery)
// and which far services cannot tell of their items (their idle links
// close instead of standing by).
namespace korvaled::relayer {

inline constexpr auto kIdleLink = std::chrono::seconds(120);
// A link closed for carrying nothing opens again for the next item for its
// machine, and this long after it closed for a look at what the far side's
// agents sent: that look lasts kLookInStays unless something crosses.
inline constexpr auto kLookInEvery = std::chrono::seconds(120);
inline constexpr auto kLookInStays = std::chrono::seconds(15);

class Links {
 public:
  struct Deps {
    std::shared_ptr<ports::AskpassOffers> offers;  // may be null
    std::shared_ptr<ports::RelayAttendance> attendance;  // may be null
    Connector connect;
    // Where link threads run; none: threads of the links' own.
    sys::ThreadSet* threads = nullptr;
    std::shared_ptr<Wake> wake;  // may be null
    Clock::duration idle_after = kIdleLink;
    // Each machine's one schedule of tries; none: one of the links' own.
    std::shared_ptr<Reach> reach;
  };
  explicit Links(Deps deps);

  // How many links are connecting now.
  int waking() const;
  // The links of a pass for the desktop's machines, each opened, woken or
  // tried again as it is due, and marked relayed. `wanted`: the machines
  // that have something to carry. `waking` counts the tries under way; at
  // most kMostWaking at once. A link closed or standing by with nothing to
  // carry is left out.
  std::vector<Planned> open(const std::string& desktop_id,
                            std::span<const host_wire::relay::PlannedMachine* const> machines,
                            const std::set<std::string>& wanted, int waking, Clock::time_point now);
  // A desktop relays the layer: its machines' links stay as they are.
  void keep(const std::string& desktop_id, std::span<const host_wire::relay::PlannedMachine* const> machines);
  // A pass read what this connection's far side holds.
  void looked_at(const LinkKey& key, const void* session);
  // Something crossed through the link: it stays its full idle time.
  void carried(const LinkKey& key, Clock::time_point now);
  // The link failed with `why`: lost, and tried again by its machine's
  // schedule.
  void lose(const LinkKey& key, const std::string& why);
  // Links idle past their stay stand by, stay while lost, or close; links
  // no pass relays any more close once idle. The links closed.
  std::vector<LinkKey> settle(Clock::time_point now);
  // This computer slept: every link goes, and every machine is tried at
  // once (try_all_now).
  void drop_all();
  void try_all_now(Clock::time_point now);

  const Link* find(const LinkKey& key) const;
  std::size_t size() const { return links_.size(); }

 private:
  // The link a pass relays through, or none for one closed or standing by
  // that it leaves alone.
  Link* due(const LinkKey& key, bool needed, Clock::time_point now);
  Clock::duration look_in_stays() const { return std::min<Clock::duration>(kLookInStays, deps_.idle_after); }

  // First, so joined last: the link threads it runs without a service's set
  // end once the links below are gone.
  sys::ThreadSet own_threads_;
  Deps deps_;
  std::map<LinkKey, Link, LinkKeyLess> links_;
  std::map<LinkKey, Clock::time_point, LinkKeyLess> closed_at_;
  // Targets whose far service came up without telling of its items (too
  // old to).
  std::set<LinkKey, LinkKeyLess> mute_;
};

}  // namespace korvaled::relayer

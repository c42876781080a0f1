#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host_client/remote.h"
#include "host_wire/body.h"
#include "korvaled/ports/port_result.h"

namespace portals {
class PortalHub;
}

// The smaller services the host keeps for desktops: host-kept canvas
// copies, the portal hub, askpass offers, the layers desktops attend and
// the machines' schedules of tries.
namespace korvaled::ports {

class Workspaces {
 public:
  virtual ~Workspaces() = default;
  virtual PortResult<host_wire::workspace::Loaded> load(const std::string& workspace_id) = 0;
  virtual PortResult<host_wire::workspace::SaveOutcome> save(const host_wire::workspace::Save& request) = 0;
  // Deletes the copy: true when there was one.
  virtual PortResult<bool> remove(const std::string& workspace_id) = 0;
};

// The service's one browser: the same hub serves the desktops' portal
// requests and every layer bridge's portal runner.
class Portals {
 public:
  virtual ~Portals() = default;
  // Shared by every caller; each uses it from its own thread.
  virtual std::shared_ptr<::portals::PortalHub> hub() = 0;
  // Closes every portal page and the browser; called once, at shutdown.
  virtual void shutdown() = 0;
};

// The askpass program a desktop lends the service for the prompts of its
// own ssh links: the last offer counts, and it goes with the connection that
// made it. offer and release run on connection threads, current and
// generation on the relayer's.
class AskpassOffers {
 public:
  virtual ~AskpassOffers() = default;
  virtual void offer(std::uint64_t conn, const host_wire::relay::AskpassOffer& offer) = 0;
  virtual void release(std::uint64_t conn) = 0;
  // The environment of the current offer (reason empty), or nothing.
  virtual std::optional<host_client::remote::AskpassEnv> current() const = 0;
  // One more for every offer made: a link that waits for a sign-in tries
  // again when it changes.
  virtual std::uint64_t generation() const = 0;
};

// The desktops that attend canvas layers: a desktop with a layer's canvas
// open (or carrying it on after its view went) tells the service so, and
// the relayer then carries the layer as for an open Korvale and asks that
// desktop, item by item, whether to stamp a crossing. attend, answer and
// release run on connection threads; the rest on the relayer's.
class RelayAttendance {
 public:
  // Puts one question on the attending connection; false once it is gone.
  using Asker = std::function<bool(const host_wire::body::StampAsk& ask)>;
  // How the layer is attended now: whether its attending desktop stamps.
  struct Attended {
    bool stamps = false;
  };

  virtual ~RelayAttendance() = default;
  virtual void attend(std::uint64_t conn, const host_wire::bridge::LayerKey& layer, bool attended, bool stamps,
                      Asker asker) = 0;
  virtual void answer(std::uint64_t conn, std::uint64_t ask, host_wire::relay::StampAnswer stamp) = 0;
  virtual void release(std::uint64_t conn) = 0;

  // None while no desktop attends the layer.
  virtual std::optional<Attended> attended(const host_wire::bridge::LayerKey& layer) const = 0;
  // The attending desktop's stamp for an item crossing from `from` to `to`
  // (none: the home machine); nothing when no desktop stamps the layer or
  // none answered within `limit`.
  virtual std::optional<host_wire::relay::StampAnswer> stamp(const host_wire::bridge::LayerKey& layer,
                                                             const std::string& item,
                                                             const std::optional<std::string>& from,
                                                             const std::optional<std::string>& to,
                                                             std::chrono::milliseconds limit) = 0;
  // One more for every attend: links a desktop may have mended (a machine
  // it took over) are tried again when it changes.
  virtual std::uint64_t generation() const = 0;
};

// Each machine's one schedule of tries, which the service keeps for its
// own links and the desktops' remote hubs alike (machine_reach). step and
// release run on connection threads.
class MachineReach {
 public:
  virtual ~MachineReach() = default;
  // A desktop's step of dialing the machine: the machine's turn after it.
  virtual host_wire::relay::MachineTurn step(std::uint64_t conn, const host_wire::relay::MachineTarget& machine,
                                             const host_wire::relay::ReachOp& op) = 0;
  // The connection ended: a try it held is given up.
  virtual void release(std::uint64_t conn) = 0;
};

}  // namespace korvaled::ports

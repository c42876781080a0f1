#pragma once

#include <memory>
#include <optional>

#include "host_wire/relay.h"
#include "korvale-desktop/machines/terminal_hub/remote_target.h"

// The home service's schedule of a machine, which every link of this
// computer to that machine keeps to (korvaled/relayer/reach.h): a remote
// hub asks it before it dials and tells it what each try met, so that the
// hub and the service's relay link never back off twice, and one "try now"
// serves both. A home service that is not connected, or too old to keep
// one, answers nothing: the hub then keeps its own back-off.
//
//   HomeTurns home(local_hub);                     // the window, once
//   auto turn = home.step(target, reach_op::Ask{}); // a remote hub's worker
namespace korvale_desktop::machines::terminal_hub {

class HubConnection;
struct Inner;

class HomeTurns {
 public:
  // None: every remote hub keeps its own back-off.
  HomeTurns() = default;
  // The schedules kept by the service of `home`, this computer's hub.
  explicit HomeTurns(const HubConnection& home);

  // The machine's turn after the step; nothing when the home service keeps
  // no schedule or cannot answer now. Waits for the service's answer: a
  // worker thread's call, never the UI's.
  std::optional<host_wire::relay::MachineTurn> step(const RemoteTarget& machine,
                                                    host_wire::relay::ReachOp op) const;

 private:
  std::weak_ptr<Inner> home_;
};

// The machine as the home service keys its schedules and relay plans: an
// ssh host's user apart from the host.
host_wire::relay::MachineTarget reach_target(const RemoteTarget& target);

}  // namespace korvale_desktop::machines::terminal_hub

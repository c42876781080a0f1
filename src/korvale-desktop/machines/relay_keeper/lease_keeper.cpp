#include "korvale-desktop/machines/relay_keeper/lease_keeper.h"

#include "diag/logging.h"

namespace korvale_desktop::machines::relay_keeper {

bool LeaseKeeper::renew(terminal_hub::HubPort port) const {
  return worker_.offer([port = std::move(port)] {
    // Answered or failed within the hub's 10 s: a claim held up behind a
    // host pass that hangs on the network ends there, and the next
    // heartbeat's renewal is skipped until then.
    if (const auto claimed = port.claim(); !claimed) {
      diag::debug("relay", "relay lease", {{"error", claimed.error()}});
    }
  });
}

}  // namespace korvale_desktop::machines::relay_keeper

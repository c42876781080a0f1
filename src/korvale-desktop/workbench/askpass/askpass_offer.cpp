#include "korvale-desktop/workbench/askpass/askpass_offer.h"

#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

namespace korvale_desktop::workbench {

void offer_askpass(const std::vector<machines::terminal_hub::HubPort>& ports, host_wire::relay::AskpassOffer offer,
                   const machines::terminal_hub::TerminalHub& hub) {
  for (const auto& port : ports) {
    if (auto claimed = port.claim(); !claimed) {
      diag::debug("workbench", "relay lease before the askpass offer", {{"error", claimed.error()}});
    }
  }
  // The answer is not awaited: a service without askpass offers refuses,
  // and its ssh links then use keys only.
  (void)hub.relay(machines::terminal_hub::RelayCall(machines::terminal_hub::relay_call::OfferAskpass{std::move(offer)}));
}

}  // namespace korvale_desktop::workbench

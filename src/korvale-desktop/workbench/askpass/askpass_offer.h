#pragma once

#include <vector>

#include "host_wire/relay.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"

// Lends this desktop's askpass program to the local host service, so that
// the ssh links it makes on the desktop's behalf can ask the user too. Runs
// on a thread of its own ("korvale-askpass-offer"): each lease claim waits
// for the host's answer.
namespace korvale_desktop::workbench {

// Claims each port's relay lease (a failure is logged and the next port
// tried), then sends the offer without waiting for the service's answer.
void offer_askpass(const std::vector<machines::terminal_hub::HubPort>& ports, host_wire::relay::AskpassOffer offer,
                   const machines::terminal_hub::TerminalHub& hub);

}  // namespace korvale_desktop::workbench

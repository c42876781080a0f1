/*
 * Stamps an item in three steps: it reads the sending machine's outbox for the layer, drops clocks
 * unused for too long, then lets the shared stamps give the answer.
 */
#include "korvale-desktop/machines/relay_keeper/attended_stamps.h"

#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/relay/relay_port.h"

namespace korvale_desktop::machines::relay_keeper {

bridge_core::relay::Stamp AttendedStamps::stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                                const std::optional<std::string>& recipient_machine,
                                                std::uint64_t now_ms) {
  if (sender_machine) {
    if (const auto hub = hubs_.find(*sender_machine); hub != hubs_.end()) {
      // A machine out of reach tells nothing: its moves stand as last told.
      if (auto read = terminal_hub::HubPort(layer_, hub->second).outbox(); !read) {
        diag::debug("relay", "checkout moves not asked", {{"machine", *sender_machine}, {"error", read.error()}});
      }
    }
  }
  stamps_.with([&](app_core::git_sync::Stamps& stamps) {
    std::erase_if(stamps.clocks, [&](const auto& clock) {
      // The values are unsigned, so the first test keeps a clock seen ahead of now_ms from
      // wrapping to a huge age. One seen 600000 ms ago stays; at 600001 it goes.
      return now_ms > clock.second.seen && now_ms - clock.second.seen > kStampClockKeptMs;
    });
  });
  return stamps_.stamp(key, sender_machine, recipient_machine, now_ms);
}

}  // namespace korvale_desktop::machines::relay_keeper

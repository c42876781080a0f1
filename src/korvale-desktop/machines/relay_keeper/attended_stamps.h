#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app_core/git/git_stamps.h"
#include "host_wire/bridge.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

// The stamps of a canvas layer this desktop attends with git sync on, as
// the host's relayer asks for them crossing by crossing: the canvas's git
// stamps, after the machine an item comes from has told its checkout's
// moves up to now (its hub reads the machine's outbox of the layer, before
// whose answer the host tells of every move), so that a commit made there
// before the item was sent is never taken as not made.
//
//   home.attend(layer, std::make_shared<AttendedStamps>(git->stamps(), layer, hubs));
namespace korvale_desktop::machines::relay_keeper {

// How long an item's git clock is kept after it was last stamped: well past
// the relay's longest wait between two tries of one item.
inline constexpr std::uint64_t kStampClockKeptMs = 10 * 60 * 1000;

class AttendedStamps final : public bridge_core::relay::Stamper {
 public:
  AttendedStamps(app_core::git_sync::SharedStamps stamps, host_wire::bridge::LayerKey layer,
                 std::map<std::string, terminal_hub::TerminalHub> hubs)
      : stamps_(std::move(stamps)), layer_(std::move(layer)), hubs_(std::move(hubs)) {}

  // Called on the hub's thread that answers the relayer; `now_ms` is this
  // desktop's clock (the stamps' own).
  bridge_core::relay::Stamp stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                  const std::optional<std::string>& recipient_machine, std::uint64_t now_ms) override;
  void keep(std::span<const std::string> keys) override { stamps_.keep(keys); }

 private:
  app_core::git_sync::SharedStamps stamps_;
  host_wire::bridge::LayerKey layer_;
  std::map<std::string, terminal_hub::TerminalHub> hubs_;
};

}  // namespace korvale_desktop::machines::relay_keeper

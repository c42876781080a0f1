#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge_core/stamper.h"
#include "host_wire/bridge.h"
#include "korvaled/ports/host_services.h"

// The stamps of a layer a desktop attends with its git sync on: each
// crossing's stamp is that desktop's answer. A question it leaves
// unanswered holds the item for a later pass, for at most kUnansweredMs of
// the relay clock; the item then goes unstamped, as the desktop's own
// stamps let an item go after waiting that long.
//
//   DeskStamps stamps(attendance, layer, unanswered_[endpoint]);
//   relay_once_stamped(ports, backoff, stamps, now);
namespace korvaled::relayer {

inline constexpr std::uint64_t kUnansweredMs = 30000;
inline constexpr auto kStampAnswerLimit = std::chrono::seconds(2);

// By item: when a question about it first went unanswered (relay clock).
using Unanswered = std::map<std::string, std::uint64_t>;

class DeskStamps final : public bridge_core::relay::Stamper {
 public:
  DeskStamps(ports::RelayAttendance& attendance, host_wire::bridge::LayerKey layer, Unanswered& unanswered)
      : attendance_(attendance), layer_(std::move(layer)), unanswered_(unanswered) {}

  bridge_core::relay::Stamp stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                  const std::optional<std::string>& recipient_machine, std::uint64_t now_ms) override;
  void keep(std::span<const std::string> keys) override;

 private:
  ports::RelayAttendance& attendance_;
  host_wire::bridge::LayerKey layer_;
  Unanswered& unanswered_;
  // A desktop that left one question unanswered in this pass is asked
  // nothing more in it.
  bool silent_ = false;
};

}  // namespace korvaled::relayer

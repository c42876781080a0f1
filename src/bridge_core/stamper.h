#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What a relay pass asks, item by item, before it forwards an item of a
// canvas layer's outbox to another host: send it as it is, hold it for a
// later pass, or add a line of text to it first (the desktop's git stamps
// tell the recipient where the sender's work is).
namespace bridge_core::relay {

namespace stamp {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Hold {
  friend bool operator==(const Hold&, const Hold&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace stamp

struct Stamp : std::variant<stamp::None, stamp::Hold, stamp::Text> {
  using variant::variant;
};

class Stamper {
 public:
  virtual ~Stamper() = default;
  // A machine is none when that side works on the home computer, where the
  // canvas and its project folder live. `now_ms` is the pass's time since
  // the Unix epoch.
  virtual Stamp stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                      const std::optional<std::string>& recipient_machine, uint64_t now_ms) = 0;
  // Called once at the end of every pass with the keys of the items it saw.
  virtual void keep(std::span<const std::string> keys) = 0;
};

// For a canvas without git stamps.
class NoStamp final : public Stamper {
 public:
  Stamp stamp(std::string_view, const std::optional<std::string>&, const std::optional<std::string>&,
              uint64_t) override {
    return stamp::None{};
  }
  void keep(std::span<const std::string>) override {}
};

}  // namespace bridge_core::relay

#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "companion_client/seal.h"

// The receiving end's replay windows, one per sender, so that a device that
// floods the desktop pushes only its own ids out early and meets only its
// own floor: the others of its pairing go on as before. A sender is named by
// its envelopes' "sender"; those that name none share one window, the one
// under "".
//
//   SenderWindows windows = SenderWindows::from_text(kept).value_or({});
//   if (auto fresh = windows.check(envelope, now_ms()); !fresh) drop(fresh.error());
//
// Bounded, as senders name themselves: a sender name longer than kMaxIdBytes
// is refused, and at most kMaxSenders windows are kept. A new sender past
// them takes the place of a window the clock window has left nothing to
// guard, or else of the fullest one (a flood's); when that one still guards
// frames, every sender without a window is refused stamps at or before its
// newest one (they may be its own), until the clock window refuses them
// anyway. Only a device that floods under ever new names reaches that.
namespace companion_client::seal {

inline constexpr size_t kMaxSenders = 8;

class SenderWindows {
 public:
  SenderWindows() = default;

  std::expected<void, SealError> check(const companion_wire::Envelope& envelope, uint64_t now_ms);

  // The sender's window; none before its first frame.
  const Replay* window(std::string_view sender) const;
  size_t senders() const { return windows_.size(); }
  const std::map<std::string, Replay, std::less<>>& all() const { return windows_; }
  // Stamps at or before it are refused to senders without a window; 0: none.
  uint64_t dropped_ms() const { return dropped_ms_; }

  // Compact JSON: the window of "" as Replay::to_text writes it (what older
  // builds read), with "senders" (each sender's window, by name) and
  // "dropped_ms" after it when there are any.
  std::string to_text() const;
  // The windows that text holds, or why it holds none; what Replay::from_text
  // reads is the window of "". Whatever exceeds the bounds is cut as check
  // would have cut it.
  static std::expected<SenderWindows, SealError> from_text(std::string_view text);

  friend bool operator==(const SenderWindows&, const SenderWindows&) = default;

 private:
  // Drops one window to make room for a new sender.
  void make_room(uint64_t now_ms);
  std::map<std::string, Replay, std::less<>> windows_;
  uint64_t dropped_ms_ = 0;
};

}  // namespace companion_client::seal

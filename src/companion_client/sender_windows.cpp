/*
 * Keeps a separate replay window for each sender name, so one sender's frames don't use up
 * another's window. A frame passes the length check, then goes to its sender's window, which is
 * created on first use if the stamp is acceptable. When the number of windows reaches its bound,
 * one is erased, and a shared mark, dropped_ms_, stands in for what it remembered. The windows and
 * the mark are written to text and read back together, so the refusals outlast a restart.
 */
#include "companion_client/sender_windows.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/json/json.h"
#include "platform/text/utf8.h"

namespace {

// The kept form of one named sender's window, and of them all.
struct KeptSender {
  std::string sender;
  uint64_t floor_ms = 0;
  std::deque<companion_client::seal::ReplayEntry> entries;
};
// The top-level floor and entries belong to the window of frames without a sender name; named
// windows go in senders.
struct KeptWindows {
  uint64_t floor_ms = 0;
  std::deque<companion_client::seal::ReplayEntry> entries;
  std::vector<KeptSender> senders;
  uint64_t dropped_ms = 0;
};

}  // namespace

template <>
struct json::Describe<KeptSender> {
  using T = KeptSender;
  static constexpr auto record =
      json::record<T>("SenderWindow", json::field("sender", &T::sender), json::field("floor_ms", &T::floor_ms),
                      json::field("entries", &T::entries));
};
template <>
struct json::Describe<KeptWindows> {
  using T = KeptWindows;
  static constexpr auto record =
      json::record<T>("SenderWindows", json::field("floor_ms", &T::floor_ms), json::field("entries", &T::entries),
                      json::field("senders", &T::senders, json::Default | json::OmitEmpty),
                      json::field("dropped_ms", &T::dropped_ms, json::Default | json::OmitDefault));
};

namespace companion_client::seal {
namespace {

// A window with no entries but a non-zero floor is not empty, so from_text keeps it.
bool empty(const Replay& window) { return window.size() == 0 && window.floor_ms() == 0; }

// Whether every stamp at or before `ms` is refused by the clock window now.
bool stale_by_now(uint64_t ms, uint64_t now_ms) { return now_ms > kClockWindowMs && ms < now_ms - kClockWindowMs; }

}  // namespace

// Null when the sender has no window. The pointer dangles once make_room erases that window, so
// don't hold it across a check.
const Replay* SenderWindows::window(std::string_view sender) const {
  const auto found = windows_.find(sender);
  return found == windows_.end() ? nullptr : &found->second;
}

void SenderWindows::make_room(uint64_t now_ms) {
  if (windows_.empty()) return;
  // One that guards nothing the clock window lets through goes first, for
  // free; else the fullest, the newest stamps it held refused to newcomers.
  auto victim =
      std::ranges::find_if(windows_, [&](const auto& w) { return stale_by_now(w.second.newest_ms(), now_ms); });
  if (victim == windows_.end()) {
    // On equal sizes the older newest stamp wins: with sizes 5, 5, 3 and newest stamps 900, 700,
    // 950, the second goes and the mark need only reach 700.
    victim = std::ranges::max_element(windows_, [](const auto& a, const auto& b) {
      if (a.second.size() != b.second.size()) return a.second.size() < b.second.size();
      return a.second.newest_ms() > b.second.newest_ms();
    });
    dropped_ms_ = std::max(dropped_ms_, victim->second.newest_ms());
  }
  windows_.erase(victim);
}

std::expected<void, SealError> SenderWindows::check(const companion_wire::Envelope& envelope, uint64_t now_ms) {
  // A missing sender and an empty one share the window under the empty key.
  const std::string_view sender = envelope.sender ? std::string_view(*envelope.sender) : std::string_view();
  if (sender.size() > kMaxIdBytes || envelope.id.size() > kMaxIdBytes) {
    return std::unexpected(SealError::id_too_long());
  }
  // Once the mark is this old, the clock window refuses everything it covered; zero means no mark.
  if (dropped_ms_ != 0 && stale_by_now(dropped_ms_, now_ms)) dropped_ms_ = 0;
  auto found = windows_.find(sender);
  if (found == windows_.end()) {
    // Nothing is made for a frame the clock window refuses.
    if (auto refused = clock_refusal(envelope.at_ms, now_ms)) return std::unexpected(*refused);
    // The frame may have been recorded in an erased window. With a mark of 5000, a stamp of 5000
    // is refused and 5001 goes on.
    if (dropped_ms_ != 0 && envelope.at_ms <= dropped_ms_) return std::unexpected(SealError::crowded());
    // Room is made after both refusals above, so a newcomer they turn away costs no other sender
    // its window.
    if (windows_.size() >= kMaxSenders) make_room(now_ms);
    found = windows_.emplace(std::string(sender), Replay()).first;
  }
  return found->second.check(envelope, now_ms);
}

std::string SenderWindows::to_text() const {
  KeptWindows kept;
  kept.dropped_ms = dropped_ms_;
  for (const auto& [sender, window] : windows_) {
    if (sender.empty()) {
      kept.floor_ms = window.floor_ms();
      kept.entries = window.entries();
    } else {
      kept.senders.push_back({sender, window.floor_ms(), window.entries()});
    }
  }
  return json::write(kept);
}

std::expected<SenderWindows, SealError> SenderWindows::from_text(std::string_view text) {
  SenderWindows windows;
  if (text::trim(text).starts_with('[')) {
    auto shared = Replay::from_text(text);  // the bare array of the oldest builds
    if (!shared) return std::unexpected(shared.error());
    if (!empty(*shared)) windows.windows_.emplace("", std::move(*shared));
    return windows;
  }
  auto kept = json::read<KeptWindows>(text);
  if (!kept) return std::unexpected(SealError::not_a_window(kept.error().text()));
  windows.dropped_ms_ = kept->dropped_ms;
  // Placed before the named windows, so it has its slot whatever their stamps.
  Replay shared(std::move(kept->entries), kept->floor_ms);
  if (!empty(shared)) windows.windows_.emplace("", std::move(shared));
  // Past the bounds, the windows with the newest stamps stay; what the others
  // guarded is refused to senders without a window, as check does.
  std::vector<std::pair<std::string, Replay>> named;
  for (KeptSender& s : kept->senders) named.emplace_back(std::move(s.sender), Replay(std::move(s.entries), s.floor_ms));
  // Newest first also settles duplicates: of two "phone" windows with newest stamps 900 and 400,
  // the first stays and 400 goes into the mark.
  std::ranges::stable_sort(named, std::greater<>{}, [](const auto& n) { return n.second.newest_ms(); });
  for (auto& [sender, window] : named) {
    const bool fits = !sender.empty() && sender.size() <= kMaxIdBytes && windows.windows_.size() < kMaxSenders &&
                      !windows.windows_.contains(sender);
    if (fits) {
      windows.windows_.emplace(std::move(sender), std::move(window));
    } else if (sender.size() <= kMaxIdBytes) {
      windows.dropped_ms_ = std::max(windows.dropped_ms_, window.newest_ms());
    }
  }
  return windows;
}

}  // namespace companion_client::seal

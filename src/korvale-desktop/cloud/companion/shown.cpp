/*
 * Decides which question an answer that names none can be for. showed() records each state sent,
 * answered() starts an item afresh, and question_for() gives the one question left or the reason
 * for doubt. SenderClocks supplies the clock lead that the caller passes on in the Arrival.
 */
#include "korvale-desktop/cloud/companion/shown.h"

#include <algorithm>
#include <limits>

#include "companion_client/seal.h"
#include "companion_client/sender_windows.h"

namespace korvale_desktop::cloud::companion {
namespace {

// Stamps and their differences, kept far from the ends of int64_t: the clock
// window holds stamps near this clock's, and anything else only needs to
// stay in order.
constexpr int64_t kFar = int64_t{1} << 62;
// Capping at 2^62 keeps the difference of two stamps within int64_t.
int64_t signed_ms(uint64_t ms) { return static_cast<int64_t>(std::min<uint64_t>(ms, kFar)); }

}  // namespace

void ShownItems::showed(const std::vector<companion_wire::NeedsYou>& needs_you, uint64_t sent_ms) {
  for (const companion_wire::NeedsYou& n : needs_you) {
    auto [at, made] = items_.try_emplace(n.item);
    Item& item = at->second;
    // An item new to this map may have been shown before if the past is incomplete; answered()
    // lifts the doubt.
    if (made) item.restarted = earlier_run_ || forgot_;
    item.last_ms = sent_ms;
    if (!n.prompt) continue;
    // Showing A again keeps its first time. A then B sets `several`, and going back to A does not
    // clear it.
    if (item.question != n.prompt) {
      item.several = item.several || item.question.has_value();
      item.question = n.prompt;
      item.since_ms = sent_ms;
    }
    if (item.asked.empty() || item.asked.back() != *n.prompt) {
      // Keeps each question once, latest last: A, B, A leaves B, A.
      std::erase(item.asked, *n.prompt);
      item.asked.push_back(*n.prompt);
      if (item.asked.size() > kAskedKept) {
        item.asked.pop_front();
        item.asked_cut = true;
      }
    }
  }
  // Past the bound, the items shown longest ago go; one that comes back
  // later counts as unknown, as after a restart.
  while (items_.size() > kItemsKept) {
    items_.erase(std::ranges::min_element(items_, {}, [](const auto& i) { return i.second.last_ms; }));
    forgot_ = true;
  }
}

void ShownItems::answered(std::string_view item) {
  const auto found = items_.find(item);
  if (found == items_.end()) return;
  Item& i = found->second;
  // `asked` stays, so question_given() still knows the questions from before the answer.
  i.question.reset();
  i.since_ms = 0;
  i.several = false;
  i.restarted = false;
}

std::expected<std::string, Unsure> ShownItems::question_for(std::string_view item, const Arrival& arrival,
                                                            uint64_t margin_ms) const {
  const auto found = items_.find(item);
  if (found == items_.end()) return std::unexpected(Unsure::NotShown);
  const Item& i = found->second;
  if (i.restarted) return std::unexpected(Unsure::Restarted);
  if (i.several) return std::unexpected(Unsure::Several);
  if (!i.question) return std::unexpected(Unsure::NotShown);
  // The first test keeps the unsigned subtraction from wrapping. With a margin of 3'000, a
  // question sent at 10'000 takes answers from 13'000 on.
  if (arrival.received_ms < i.since_ms || arrival.received_ms - i.since_ms < margin_ms) {
    return std::unexpected(Unsure::TooSoon);
  }
  // A stamp of 50'000 from a clock at least 30'000 ahead was made by 20'000 here, so a question
  // first sent at 25'000 cannot be meant.
  if (arrival.ahead_ms != std::numeric_limits<int64_t>::min() &&
      signed_ms(arrival.at_ms) - std::clamp(arrival.ahead_ms, -kFar, kFar) < signed_ms(i.since_ms)) {
    return std::unexpected(Unsure::MadeBefore);
  }
  return *i.question;
}

bool ShownItems::item_shown(std::string_view item) const { return items_.contains(item); }

std::optional<bool> ShownItems::question_given(std::string_view item, std::string_view question) const {
  const auto found = items_.find(item);
  if (found != items_.end() && std::ranges::find(found->second.asked, question) != found->second.asked.end()) {
    return true;
  }
  // "No" needs a complete record; any gap makes the answer unknown.
  const bool knows_all = !earlier_run_ && !forgot_ && (found == items_.end() || !found->second.asked_cut);
  if (knows_all) return false;
  return std::nullopt;
}

void SenderClocks::heard(std::string_view sender, uint64_t at_ms, uint64_t received_ms) {
  const int64_t ahead = signed_ms(at_ms) - signed_ms(received_ms);
  auto found = senders_.find(sender);
  if (found == senders_.end()) {
    // When full, the sender with the oldest figure makes room.
    if (senders_.size() >= companion_client::seal::kMaxSenders) {
      senders_.erase(std::ranges::min_element(senders_, {}, [](const auto& s) { return s.second.at_ms; }));
    }
    senders_.emplace(std::string(sender), Heard{ahead, received_ms});
    return;
  }
  Heard& h = found->second;
  // The figure of the last ten minutes: a clock set right since lowers it.
  const bool old =
      received_ms > companion_client::seal::kRememberMs && h.at_ms < received_ms - companion_client::seal::kRememberMs;
  // An equal lead renews the figure's time; a smaller one counts only once the figure is old.
  if (old || ahead >= h.ahead_ms) h = {ahead, received_ms};
}

int64_t SenderClocks::ahead_ms(std::string_view sender) const {
  const auto found = senders_.find(sender);
  return found == senders_.end() ? std::numeric_limits<int64_t>::min() : found->second.ahead_ms;
}

}  // namespace korvale_desktop::cloud::companion

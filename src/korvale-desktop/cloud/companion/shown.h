#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion_wire/records.h"

// Which question an approve or deny that names none is for, judged by this
// desktop's clock. A device of a pairing may be showing any question that
// the states sent to the pairing showed for the item since the pairing last
// answered it: a relay may hold or drop states, and what a device showed as
// it answered may still be on its screen. So such an answer is taken only
// when that is one question, sent at least a margin before the answer
// came (a margin of 0: no wait); its stamp, on the device's clock, can only
// refuse it.
//
//   ShownItems shown;
//   shown.showed(state.needs_you, now_ms());            // each state sent
//   auto question = shown.question_for(item, arrival, kAnswerMarginMs);
//   shown.answered(item);                               // each answer taken in
namespace korvale_desktop::cloud::companion {

// Longer than a state takes to reach a device and an answer to come back
// on a sound connection, and shorter than it takes to read a question.
inline constexpr uint64_t kAnswerMarginMs = 3'000;
inline constexpr size_t kItemsKept = 256;
inline constexpr size_t kAskedKept = 16;

// Why an answer that names no question is taken for none.
enum class Unsure : uint8_t {
  NotShown,    // no question of the item was shown to the pairing since it last answered it
  Several,     // more than one was
  Restarted,   // the desktop started again since, and its devices may show what the last run sent
  TooSoon,     // the one shown went out less than the margin before the answer came, or after
  MadeBefore,  // the answer's stamp shows it was made before that one went out
};

// The frame an answer came in.
struct Arrival {
  uint64_t at_ms = 0;        // its stamp, by the device's clock
  uint64_t received_ms = 0;  // when it came, by this desktop's
  int64_t ahead_ms = 0;      // how far the device's clock is ahead of this one at least (SenderClocks)
};

// What the states sent to one pairing showed of each waiting item.
class ShownItems {
 public:
  // `earlier_run`: the pairing was kept from a run before this one, whose
  // states its devices may still show.
  ShownItems() = default;
  explicit ShownItems(bool earlier_run) : earlier_run_(earlier_run) {}

  // A state sent at `sent_ms` showed these items waiting.
  void showed(const std::vector<companion_wire::NeedsYou>& needs_you, uint64_t sent_ms);
  // The pairing answered the item (taken or not): only what it is shown
  // from now on counts. The caller sends the pairing its state again.
  void answered(std::string_view item);

  std::expected<std::string, Unsure> question_for(std::string_view item, const Arrival& arrival,
                                                  uint64_t margin_ms) const;
  // Whether the item was shown to the pairing waiting, as far as kept.
  bool item_shown(std::string_view item) const;
  // Whether the question was shown for the item to the pairing; none when
  // that is not known: not among the last kAskedKept of the item, which lost
  // older ones, or of a pairing kept from an earlier run.
  std::optional<bool> question_given(std::string_view item, std::string_view question) const;

 private:
  struct Item {
    std::optional<std::string> question;  // shown since the pairing last answered the item
    uint64_t since_ms = 0;                // when a state first showed it
    bool several = false;
    bool restarted = false;
    std::deque<std::string> asked;  // the questions shown for it, newest last
    bool asked_cut = false;         // older ones went past the bound
    uint64_t last_ms = 0;           // when a state last showed it
  };
  std::map<std::string, Item, std::less<>> items_;
  bool earlier_run_ = false;
  bool forgot_ = false;  // items went past the bound
};

// How far ahead of this desktop's clock each sender's clock is at least:
// the most its stamps ran ahead of its frames' arrival over the last ten
// minutes. A frame comes after it was made, so a relay that holds frames
// only makes the figure smaller, and an answer stamped before a question
// went out by more than it was surely made before that question.
class SenderClocks {
 public:
  void heard(std::string_view sender, uint64_t at_ms, uint64_t received_ms);
  // The figure for the sender; none heard: the lowest, which refuses nothing.
  int64_t ahead_ms(std::string_view sender) const;

 private:
  struct Heard {
    int64_t ahead_ms = 0;
    uint64_t at_ms = 0;  // when that figure was heard, by this clock
  };
  std::map<std::string, Heard, std::less<>> senders_;
};

}  // namespace korvale_desktop::cloud::companion

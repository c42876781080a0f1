#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/ids.h"

// What the desk's frames showed of each agent's question, and since when it
// has stood unchanged in them: a key or a click answers only a question
// that has stood there long enough to be read, so that a press meant for
// one question never lands on another drawn just before it. 0.3 s is less
// than anyone takes to read a question and more than any race between a
// program's redraw and a press.
//
// A program draws a screen in pieces, and a frame may show one drawn half:
// what a frame shows counts once it has stood kSettle, so that a question
// redrawn in place stands on. A press made while the screen is being drawn
// is judged once the drawing settles. UI thread only.
//
//   shown.saw(node, screen_at, [&] { return question_key(screen()); }, frame_time);
//   switch (shown.judge(node, question_key(screen()), screen_at, pressed_at, now)) { ... }
namespace korvale_desktop::canvas::agents::approvals {

inline constexpr std::chrono::milliseconds kReadBeforePress{300};
inline constexpr std::chrono::milliseconds kSettle{150};
// A press waits this long at most for the screen to settle.
inline constexpr std::chrono::milliseconds kHoldPress{600};

// What a press finds of the question it would answer.
enum class Read : std::uint8_t {
  Stood,    // the question its screen asks stood unchanged long enough before it
  Unread,   // another question, or one drawn too little before the press to be read
  Drawing,  // the screen is being drawn: what it asks is known once it settles
};

class ShownQuestions {
 public:
  using Clock = std::chrono::steady_clock;

  // A frame drawn at `now` showed the node's screen as of its output record
  // `screen_at`; `key` reads the question that screen asks (none: none),
  // and is called only when the screen changed since the last frame.
  template <typename Key>
  void saw(model::NodeId node, std::uint64_t screen_at, Key&& key, Clock::time_point now) {
    auto seen = shown_.find(node);
    if (seen == shown_.end()) {
      shown_.emplace(node, Shown{screen_at, key(), now});
      return;
    }
    Shown& s = seen->second;
    settle(s, now);
    if (s.screen_at == screen_at) return;
    s.screen_at = screen_at;
    std::optional<std::string> asked = key();
    if (asked == s.key) {
      s.next.reset();  // what stood is drawn again: the other was a drawing passing
    } else if (!s.next || *s.next != asked) {
      s.next = std::move(asked);
      s.next_at = now;
    }
  }
  template <typename Keep>
  void forget_unless(Keep&& keep) {
    std::erase_if(shown_, [&](const auto& entry) { return !keep(entry.first); });
  }

  // A press at `pressed_at` on the node whose screen, as of its output
  // record `screen_at`, asks `key`, judged at `now` (later than the press
  // for one held while the screen was drawn).
  Read judge(model::NodeId node, const std::optional<std::string>& key, std::uint64_t screen_at,
             Clock::time_point pressed_at, Clock::time_point now) const {
    const auto seen = shown_.find(node);
    if (seen == shown_.end()) return Read::Unread;
    Shown s = seen->second;
    settle(s, now);
    // A drawing that has not settled, or output no frame has shown yet
    // that asks otherwise.
    const bool drawing = s.next || (s.screen_at != screen_at && key != s.key);
    if (drawing) return now < pressed_at + kHoldPress ? Read::Drawing : Read::Unread;
    return key == s.key && pressed_at >= s.since + kReadBeforePress ? Read::Stood : Read::Unread;
  }

  // How long the question that stands had stood at `pressed_at`, for words
  // on a refusal; nothing when another is being drawn.
  std::optional<Clock::duration> stood_for(model::NodeId node, Clock::time_point pressed_at) const {
    const auto seen = shown_.find(node);
    if (seen == shown_.end() || seen->second.next) return std::nullopt;
    return pressed_at > seen->second.since ? pressed_at - seen->second.since : Clock::duration::zero();
  }

 private:
  struct Shown {
    std::uint64_t screen_at = 0;
    std::optional<std::string> key;  // what stands
    Clock::time_point since;
    // What the frames show since, other than what stands, and from when:
    // a drawing under way, or the next question once it has stood kSettle.
    std::optional<std::optional<std::string>> next;
    Clock::time_point next_at;
  };
  static void settle(Shown& s, Clock::time_point now) {
    if (!s.next || now < s.next_at + kSettle) return;
    s.key = std::move(*s.next);
    s.since = s.next_at;
    s.next.reset();
  }
  std::map<model::NodeId, Shown> shown_;
};

}  // namespace korvale_desktop::canvas::agents::approvals

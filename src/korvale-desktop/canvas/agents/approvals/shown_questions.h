#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/ids.h"

// What the desk's frames showed of each waiting terminal's question, and
// since when it has stood unchanged in them: a key or a click answers only
// a question that has stood there long enough to be read, so that a press
// meant for one question never lands on another drawn just before it.
// 0.3 s is less than anyone takes to read a question and more than any
// race between a program's redraw and a press. UI thread only.
//
//   shown.saw(node, screen_at, [&] { return question_key(screen()); }, frame_time);
//   if (!shown.stood(node, question_key(screen()), pressed_at)) refuse("changed just now");
namespace korvale_desktop::canvas::agents::approvals {

inline constexpr std::chrono::milliseconds kReadBeforePress{300};

class ShownQuestions {
 public:
  using Clock = std::chrono::steady_clock;

  // A frame drawn at `now` showed the node's screen as of its output record
  // `screen_at`; `key` reads the question that screen asks (none: none),
  // and is called only when the screen changed since the last frame.
  template <typename Key>
  void saw(model::NodeId node, std::uint64_t screen_at, Key&& key, Clock::time_point now) {
    auto seen = shown_.find(node);
    if (seen != shown_.end() && seen->second.screen_at == screen_at) return;
    std::optional<std::string> asked = key();
    if (seen == shown_.end()) {
      shown_.emplace(node, Shown{screen_at, std::move(asked), now});
      return;
    }
    seen->second.screen_at = screen_at;
    if (seen->second.key != asked) {
      seen->second.key = std::move(asked);
      seen->second.since = now;
    }
  }
  // The node waits no more: it is read afresh when it asks again.
  void forget(model::NodeId node) { shown_.erase(node); }
  template <typename Keep>
  void forget_unless(Keep&& keep) {
    std::erase_if(shown_, [&](const auto& entry) { return !keep(entry.first); });
  }

  // The question `key` (what the node's screen asks at the press) stood
  // unchanged in the frames for kReadBeforePress before `pressed_at`.
  bool stood(model::NodeId node, const std::optional<std::string>& key, Clock::time_point pressed_at) const {
    const auto seen = shown_.find(node);
    return seen != shown_.end() && seen->second.key == key && pressed_at >= seen->second.since + kReadBeforePress;
  }

 private:
  struct Shown {
    std::uint64_t screen_at = 0;
    std::optional<std::string> key;
    Clock::time_point since;
  };
  std::map<model::NodeId, Shown> shown_;
};

}  // namespace korvale_desktop::canvas::agents::approvals

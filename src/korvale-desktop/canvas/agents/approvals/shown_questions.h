#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/attention.h"
#include "model/ids.h"

// What the desk's frames showed of each agent's screen, and since when the
// question the host read has stood in them: a key or a click answers only
// once every row of that question, what moves by itself in it aside, has
// stood unchanged in the desk's own frames long enough to be read, so that
// a press meant for one question never lands on another drawn just before
// it, nor on a command rewritten under the same words. 0.3 s is less than
// anyone takes to read a question and more than any race between a
// program's redraw and a press.
//
// A program draws a screen in pieces, and a frame may show one drawn half:
// a frame that shows something else for less than kSettle between two
// that show the question is a drawing passing. A press made while the
// screen shows something other than the question the host read is judged
// once the host reads it again, or the drawing settles. UI thread only.
//
//   shown.saw(node, screen_at, [&] { return rows_of(screen()); }, frame_time);
//   switch (shown.judge(node, status.asked, rows_now, pressed_at, now)) { ... }
namespace korvale_desktop::canvas::agents::approvals {

inline constexpr std::chrono::milliseconds kReadBeforePress{300};
inline constexpr std::chrono::milliseconds kSettle{150};
// A press waits this long at most for the screen to show the question the
// host read.
inline constexpr std::chrono::milliseconds kHoldPress{600};
// A press on a question the agent told of by its own word (a hook) waits
// this long at most for the host to read it off the screen (which it does
// once the screen has stood, within a tick or two).
inline constexpr std::chrono::milliseconds kHoldForRecord{3'000};

// What a press finds of the question it would answer.
enum class Read : std::uint8_t {
  Stood,    // the question stood in the frames long enough before the press
  Unread,   // it stood too little before the press to be read, or never showed
  Drawing,  // the screen shows something else than the host read: judged again soon
};

class ShownQuestions {
 public:
  using Clock = std::chrono::steady_clock;
  using Rows = std::vector<std::string>;

  // A frame drawn at `now` showed the node's screen as of its output record
  // `screen_at`; `rows` gives that screen's rows, and is called only when
  // the screen changed since the last frame.
  template <typename RowsOf>
  void saw(model::NodeId node, std::uint64_t screen_at, RowsOf&& rows, Clock::time_point now) {
    auto& frames = shown_[node];
    if (!frames.empty() && frames.back().screen_at == screen_at) return;
    frames.push_back(Frame{screen_at, rows(), now});
    // What the stand needs: the frames of the last while, and the one
    // shown before them.
    while (frames.size() > 2 && frames[1].at + kKept < now) frames.pop_front();
    while (frames.size() > kMostFrames) frames.pop_front();
  }
  // The canvas painted the node's screen as of output record `screen_at` at
  // `at`: a screen newer than the frames read (output that came between a
  // frame's reading and its paint) counts from its paint.
  void painted(model::NodeId node, std::uint64_t screen_at, Rows rows, Clock::time_point at) {
    auto& frames = shown_[node];
    if (!frames.empty() && frames.back().screen_at >= screen_at) return;
    if (!frames.empty()) at = std::max(at, frames.back().at);
    frames.push_back(Frame{screen_at, std::move(rows), at});
  }
  template <typename Keep>
  void forget_unless(Keep&& keep) {
    std::erase_if(shown_, [&](const auto& entry) { return !keep(entry.first); });
  }

  // A press at `pressed_at` on the node, judged at `now` (later than the
  // press for one held while the screen was drawn), answering `asked`;
  // `rows_now` are the screen's rows at `now`.
  Read judge(model::NodeId node, const host_wire::attention::Asked& asked, const Rows& rows_now,
             Clock::time_point pressed_at, Clock::time_point now) const;

  // How long the question had stood in the frames at `pressed_at`, for
  // words on a refusal; nothing when no frame showed it.
  std::optional<Clock::duration> stood_for(model::NodeId node, const host_wire::attention::Asked& asked,
                                           Clock::time_point pressed_at) const;

  // Why no frame up to `pressed_at` showed the question, for the log: the
  // first of its rows the last of those frames showed otherwise.
  std::string why_unshown(model::NodeId node, const host_wire::attention::Asked& asked,
                          Clock::time_point pressed_at) const;

  // Where the question's rows stand among these: how many rows below the
  // place the host read them at (0 there; the lowest place when they stand
  // in more than one); nothing when these rows do not show it.
  static std::optional<int> placed(const host_wire::attention::Asked& asked, const Rows& rows);

 private:
  static constexpr auto kKept = std::chrono::seconds(3);
  static constexpr std::size_t kMostFrames = 256;
  struct Frame {
    std::uint64_t screen_at = 0;
    Rows rows;
    Clock::time_point at;
  };
  // Since when the frames up to `pressed_at` have shown the question; none
  // when the last of them did not.
  std::optional<Clock::time_point> shown_since(const std::deque<Frame>& frames, const host_wire::attention::Asked& asked,
                                               Clock::time_point pressed_at) const;
  std::map<model::NodeId, std::deque<Frame>> shown_;
};

}  // namespace korvale_desktop::canvas::agents::approvals

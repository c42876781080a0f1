#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Since when a terminal's program has shown its ready prompt, steady: the
// prompt read off a screen that had settled, and nothing drawn since that
// changed it, nothing typed, no new start of the program. The terminal
// feeds it what happens and reads the screen when it asks; nothing is typed
// into the program until the prompt has stood a while
// (host_wire::attention::steady_prompt), never on a moment's quiet.
//
//   readiness.changed(now);                      // output came
//   if (readiness.wants_screen(now)) readiness.seen(now, shows_ready_prompt(program, screen), screen);
//   if (auto since = readiness.since()) ...      // steady since then
//
// Not synchronised: the terminal holds it under a lock. Time is the
// caller's, in milliseconds; a clock that steps back reads as no time gone.
namespace attention {

// The screen is read for the prompt once nothing changed it this long.
inline constexpr std::uint64_t kPromptSettleMs = 300;

class Readiness {
 public:
  // The program drew something: the prompt stands only once a read of the
  // settled screen shows it again, since then unless it shows the same
  // screen as before (a redraw of the prompt).
  void drawn(std::uint64_t now_ms);
  // Something was typed into the program, or it started again (its session
  // began anew): whatever the screen shows later is a new prompt.
  void reset(std::uint64_t now_ms);
  // What the prompt is told by changed off the screen (a tracker's word):
  // the settled screen is read again.
  void read_again() { unread_ = true; }

  // The screen should be read now: something happened since the last read,
  // and nothing for kPromptSettleMs.
  bool wants_screen(std::uint64_t now_ms) const;
  // What a read of the settled screen found.
  void seen(std::uint64_t now_ms, bool at_prompt, std::string_view screen);

  // Since when the prompt has stood; nothing while it does not, or while
  // something happened that no read has looked at yet.
  std::optional<std::uint64_t> since() const;

 private:
  std::optional<std::uint64_t> since_;
  std::string prompt_screen_;  // the screen `since_` was read from
  std::uint64_t changed_ms_ = 0;
  bool unread_ = true;  // a start of its own: nothing read yet
};

}  // namespace attention

/*
 * A draw only marks the screen unread; the next read keeps, replaces or clears the prompt's start
 * time.
 */
#include "attention/readiness.h"

namespace attention {

void Readiness::drawn(std::uint64_t now_ms) {
  changed_ms_ = now_ms;
  unread_ = true;
}

void Readiness::reset(std::uint64_t now_ms) {
  drawn(now_ms);
  since_.reset();
  prompt_screen_.clear();
}

bool Readiness::wants_screen(std::uint64_t now_ms) const {
  // Compared first, as the unsigned subtraction would wrap to a huge wait.
  return unread_ && now_ms >= changed_ms_ && now_ms - changed_ms_ >= kPromptSettleMs;
}

void Readiness::seen(std::uint64_t now_ms, bool at_prompt, std::string_view screen) {
  unread_ = false;
  if (!at_prompt) {
    since_.reset();
    prompt_screen_.clear();
    return;
  }
  // Without testing since_, an empty first screen would match the cleared text and set no time.
  if (since_ && screen == prompt_screen_) return;
  since_ = now_ms;
  prompt_screen_.assign(screen);
}

std::optional<std::uint64_t> Readiness::since() const {
  // since_ may still hold a time, kept for an identical redraw.
  if (unread_) return std::nullopt;
  return since_;
}

}  // namespace attention

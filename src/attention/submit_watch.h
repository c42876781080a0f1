#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "attention/tracker.h"

// Codex at times keeps a submitted prompt in its composer instead of
// starting on it. A submit into a Codex terminal whose composer was empty
// arms a watch; once the watch is old enough and the screen has gone quiet,
// the terminal looks again, and when the composer still holds the start of
// that prompt (or Codex's marker of a long pasted one) while Codex neither
// works nor asks, it sends one more Enter. Anything that shows the prompt was
// taken, and any further input, ends the watch without one.
//
// These are the pure parts; the terminal keeps the watch and runs the steps.
//
//   auto watch = attention::SubmitWatch::arm(bytes, screen, now);  // at submit
//   ...
//   switch (attention::check_watch(*watch, now, last_output_ms)) { ... }
namespace attention {

// The watch is not looked at before it is this old.
inline constexpr std::uint64_t kConfirmWaitMs = 8'000;
// The screen is quiet after this long without output.
inline constexpr std::uint64_t kQuietScreenMs = 3'000;
// A watch whose screen never went quiet is dropped at this age.
inline constexpr std::uint64_t kNeverQuietMs = kConfirmWaitMs + 12'000;

struct SubmitWatch {
  std::string head;  // up to 40 characters of the prompt's first line
  std::uint64_t armed_ms = 0;
  bool long_prompt = false;  // over 1,000 characters: Codex shows a marker

  // A watch for a submit of `bytes` into a Codex terminal whose screen was
  // `screen`; nothing when the composer was not empty or nothing was typed.
  static std::optional<SubmitWatch> arm(std::span<const std::uint8_t> bytes, std::string_view screen,
                                        std::uint64_t now_ms);
};

// The text without escape sequences and control characters; tab becomes a
// space, carriage return a line feed.
std::string strip_escapes(std::string_view text);

// The text on Codex's composer line after its marker, trimmed; nothing when
// the bottom of the screen is not a composer.
std::optional<std::string_view> composer_block(std::string_view screen);

// The event shows the prompt was taken.
bool ends_watch(const SubmitWatch& watch, const Event& event);

// Enter may be sent again.
bool may_resubmit(std::string_view screen, const Status& status, std::string_view head, bool long_prompt, bool quiet);

// What the tick does with a watch at `now_ms`.
enum class WatchStep {
  Wait,    // too young, or the screen is not quiet yet
  GiveUp,  // the screen never went quiet
  Decide,  // look at the screen and maybe send Enter
};
WatchStep check_watch(const SubmitWatch& watch, std::uint64_t now_ms, std::uint64_t last_output_ms);

}  // namespace attention

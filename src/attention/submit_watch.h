#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "attention/tracker.h"

// Codex and Gemini CLI at times keep a submitted prompt in their composer
// instead of starting on it: Codex now and then, Gemini CLI when the Enter
// after a paste comes too soon after it as the program sees it (a loaded
// machine delays its reading, and it then takes that Enter for a new line
// in the paste). A submit into such a terminal whose composer was empty arms a
// watch; once the watch is old enough and the screen has gone quiet, the
// terminal looks again, and when the composer still holds the start of that
// prompt (or the program's marker of a long pasted one) while the program
// neither works nor asks, it sends one more Enter, at most a bounded number
// of times (once for Codex, twice for Gemini CLI). Anything that shows the
// prompt was taken, and any further input, ends the watch without one.
//
// These are the pure parts; the terminal keeps the watch and runs the steps.
//
//   auto watch = attention::SubmitWatch::arm(bytes, screen, now, attention::Composer::Gemini);  // at submit
//   ...
//   switch (attention::check_watch(*watch, now, last_output_ms)) { ... }
namespace attention {

// The watch is not looked at before it is this old.
inline constexpr std::uint64_t kConfirmWaitMs = 8'000;
// The screen is quiet after this long without output.
inline constexpr std::uint64_t kQuietScreenMs = 3'000;
// A watch whose screen never went quiet is dropped at this age.
inline constexpr std::uint64_t kNeverQuietMs = kConfirmWaitMs + 12'000;

// Whose composer a watch reads.
enum class Composer {
  Codex,   // "› " before its text; "[Pasted Content N chars]" for a long prompt
  Gemini,  // "> " before its lines, between half-block rules; "[Pasted Text: N lines]" for a long paste
};

// The composer of the agent program a terminal runs ("codex", "gemini_cli"),
// or nothing for a program without a watch.
std::optional<Composer> composer_of(std::string_view agent);

struct SubmitWatch {
  std::string head;  // up to 40 characters of the prompt's first line that is not blank
  std::uint64_t armed_ms = 0;
  // Codex: over 1,000 characters, which it shows as a marker; Gemini CLI: a
  // paste of over 5 lines or 500 characters, which it shows as a placeholder.
  bool long_prompt = false;
  Composer composer = Composer::Codex;
  // How many more Enters the watch may send: each one sent starts the watch
  // anew with one fewer.
  int enters_left = 1;

  // A watch for a submit of `bytes` into a terminal of the composer's
  // program whose screen was `screen`; nothing when the composer was not
  // empty or nothing was typed.
  static std::optional<SubmitWatch> arm(std::span<const std::uint8_t> bytes, std::string_view screen,
                                        std::uint64_t now_ms, Composer composer = Composer::Codex);

  // The watch after an Enter it sent at `now_ms`, or nothing when that was
  // its last.
  std::optional<SubmitWatch> after_enter(std::uint64_t now_ms) const;
};

// The text without escape sequences and control characters; tab becomes a
// space, carriage return a line feed.
std::string strip_escapes(std::string_view text);

// The text on Codex's composer line after its marker, trimmed; nothing when
// the bottom of the screen is not a composer (its footer lines indented, the
// line rules around it passed over).
std::optional<std::string_view> composer_block(std::string_view screen);

// Gemini CLI's composer at the bottom of the screen: the rule under it
// (half blocks, or a line rule in its plain look) with at most 3 footer
// lines below, its lines up to the one with its marker ("> ", or "! " in
// shell mode, "* " in YOLO mode), the rule above it if it fits.
struct GeminiComposer {
  // Its lines, the first after the marker, each trimmed, joined by line
  // feeds and trimmed: its placeholder when it is empty.
  std::string text;
  // The screen above the composer.
  std::string_view above;
};
std::optional<GeminiComposer> gemini_composer(std::string_view screen);

// Gemini CLI shows this pasted text as a placeholder, "[Pasted Text: N
// lines]" or "[Pasted Text: N chars]": over 5 lines or 500 characters (as
// JavaScript counts them, each line end one).
bool gemini_placeholder(std::string_view pasted);

// The event shows the prompt was taken.
bool ends_watch(const SubmitWatch& watch, const Event& event);

// Enter may be sent again: the screen is quiet, the composer still holds
// the watched prompt, and the program neither works nor asks.
bool may_resubmit(std::string_view screen, const Status& status, const SubmitWatch& watch, bool quiet);

// What the tick does with a watch at `now_ms`.
enum class WatchStep {
  Wait,    // too young, or the screen is not quiet yet
  GiveUp,  // the screen never went quiet
  Decide,  // look at the screen and maybe send Enter
};
WatchStep check_watch(const SubmitWatch& watch, std::uint64_t now_ms, std::uint64_t last_output_ms);

}  // namespace attention

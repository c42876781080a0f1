/*
 * Turns a refusal of a device's message into the sentence sent back. not_taken chooses by the
 * error's kind: the two clock refusals quote the gap through span_words, floods go to flooded,
 * which words them by the message's replay class, and kinds without a sentence here use the
 * error's own text. not_saved covers the separate case of a failed write. The functions keep no
 * state, so they need no lock.
 */
#include "korvale-desktop/cloud/companion/not_acted_on.h"

#include <fmt/format.h>

namespace korvale_desktop::cloud::companion {

using Kind = companion_client::seal::SealError::Kind;

std::string not_saved(const std::string& why) {
  return fmt::format("Not acted on: the desktop could not save companion.json ({}); try again once it can be written",
                     why);
}

std::string span_words(uint64_t ms) {
  // Adding 500 before dividing rounds to the nearest second, and the unit is chosen after that:
  // 59,500 ms becomes 60 seconds and reads "1 min", not "60 s". Minutes are the largest unit, so
  // two hours read "120 min".
  const uint64_t seconds = (ms + 500) / 1000;
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds % 60 == 0) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} min {} s", seconds / 60, seconds % 60);
}

namespace {

// A flood's words: whose bound was full, and what of the message's kind can
// be done.
std::string flooded(const companion_wire::Message& message, bool named) {
  const std::string_view who = named ? "this device sent" : "the devices of this pairing that give no name sent";
  using Class = companion_client::seal::ReplayClass;
  switch (companion_client::seal::replay_class(message)) {
    case Class::Prompt:
      return fmt::format(
          "Not acted on: {} more prompts in ten minutes than the desktop keeps track of; approvals and denials still "
          "go through, and a prompt can be sent again in a few minutes",
          who);
    case Class::Push:
      return fmt::format(
          "Not acted on: {} more push subscriptions in ten minutes than the desktop keeps track of, so this one was "
          "not kept; approvals, denials and prompts still go through, and the page can subscribe again in a few "
          "minutes",
          who);
    // Both leave the switch for the general sentence below.
    case Class::Answer:
    case Class::Rest:
      break;
  }
  return fmt::format(
      "Not acted on: {} more messages in ten minutes than the desktop keeps track of; approvals, denials and prompts "
      "still go through",
      who);
}

}  // namespace

std::string not_taken(const companion_client::seal::SealError& error, uint64_t at_ms, uint64_t received_ms,
                      const companion_wire::Message& message, bool named) {
  // The times are unsigned, so each clock case takes the earlier from the later: at_ms is the
  // larger for Ahead, received_ms for Stale. The other way round the difference would wrap to an
  // enormous span.
  switch (error.kind()) {
    case Kind::Ahead:
      return fmt::format(
          "Not acted on: this device's clock is {} ahead of the desktop's (more than a minute); set its time right "
          "and send it again",
          span_words(at_ms - received_ms));
    case Kind::Stale:
      return fmt::format(
          "Not acted on: it reached the desktop {} after this device's clock says it was made (more than five "
          "minutes): it was held on the way, or this device's clock is behind; send it again",
          span_words(received_ms - at_ms));
    case Kind::Flood:
      return flooded(message, named);
    case Kind::IdTooLong:
      return "Not acted on: its envelope's id or sender was over 64 bytes";
    case Kind::Replayed:
      return "Not acted on: the desktop had already taken this very message, which came again";
    case Kind::NoRandomness:
    case Kind::NotACode:
    case Kind::OpenFailed:
    case Kind::NotAWindow:
      break;
  }
  return fmt::format("Not acted on: {}", error.text());
}

}  // namespace korvale_desktop::cloud::companion

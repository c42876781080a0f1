#include "korvale-desktop/cloud/companion/not_acted_on.h"

#include <fmt/format.h>

namespace korvale_desktop::cloud::companion {

using Kind = companion_client::seal::SealError::Kind;

std::string not_saved(const std::string& why) {
  return fmt::format("Not acted on: the desktop could not save companion.json ({}); try again once it can be written",
                     why);
}

std::string span_words(uint64_t ms) {
  const uint64_t seconds = (ms + 500) / 1000;
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds % 60 == 0) return fmt::format("{} min", seconds / 60);
  return fmt::format("{} min {} s", seconds / 60, seconds % 60);
}

std::string not_taken(const companion_client::seal::SealError& error, uint64_t at_ms, uint64_t received_ms) {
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
      return "Not acted on: the devices of this pairing sent more messages in ten minutes than the desktop keeps "
             "track of; approvals and denials still go through, and a prompt can be sent again in a few minutes";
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

/*
 * Rounds the time since a pairing down to one unit for its row; the one-argument form reads the
 * clock and hands over to the other.
 */
#include "korvale-desktop/cloud/companion/sheet/ago.h"

#include <fmt/format.h>

#include "companion_client/client.h"

namespace korvale_desktop::cloud::companion {

std::string ago(uint64_t then_ms, uint64_t now_ms) {
  const uint64_t elapsed = now_ms > then_ms ? now_ms - then_ms : 0;
  if (elapsed < 60'000) return "just now";
  // Integer division rounds down: 119'999 ms reads "1 min ago".
  if (elapsed < 3'600'000) return fmt::format("{} min ago", elapsed / 60'000);
  if (elapsed < 86'400'000) return fmt::format("{} h ago", elapsed / 3'600'000);
  return fmt::format("{} days ago", elapsed / 86'400'000);
}

std::string ago(uint64_t then_ms) {
  const uint64_t now = companion_client::now_ms();
  return now == 0 ? "just now" : ago(then_ms, now);
}

}  // namespace korvale_desktop::cloud::companion

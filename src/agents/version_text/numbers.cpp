/*
 * Cuts the run at each dot and reads the pieces in turn, giving up at the first unreadable one. An
 * empty run gives an empty list, not none.
 */
#include "agents/version_text/numbers.h"

#include <charconv>

namespace agents::version {

std::optional<std::vector<std::uint32_t>> numbers(std::string_view run) {
  std::vector<std::uint32_t> out;
  while (!run.empty()) {
    const size_t dot = run.find('.');
    const std::string_view piece = run.substr(0, dot);
    run = dot == std::string_view::npos ? std::string_view() : run.substr(dot + 1);
    if (piece.empty()) continue;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first character it cannot use: "2x" reads as 2 without an error, so
    // the end position must be checked too.
    if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

}  // namespace agents::version

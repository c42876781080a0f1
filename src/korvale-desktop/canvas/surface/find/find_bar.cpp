/*
 * Works out the find bar's counter, query limit and placement from plain values, with no window or
 * search involved.
 */
#include "korvale-desktop/canvas/surface/find/find_bar.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::surface {

std::string find_counter(const std::optional<FindPosition>& position, bool had_query) {
  if (position) {
    return fmt::format("{} of {}{}", position->first, position->second, position->second >= kFindCountCap ? "+" : "");
  }
  return had_query ? "No results" : "";
}

std::string_view find_query(std::string_view text) { return text::first_chars(text, kFindQueryChars); }

// The minimum is applied last, so it wins: 300 gives 284, but 150 gives 200, wider than the
// terminal.
float find_bar_width(float terminal_width) { return std::max(std::min(terminal_width - 16, 340.0f), 200.0f); }

float find_bar_top(float body_top) {
  // A body top of 40 gives 0 and still fits above; 39 gives -1, so the bar moves to 47.
  const float above = body_top - kFindBarHeight - 2;
  return above >= 0 ? above : body_top + 8;
}

}  // namespace korvale_desktop::canvas::surface

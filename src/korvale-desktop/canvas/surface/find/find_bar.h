// The terminal find bar's state and the rules of what it shows: the
// counter's text, the query's limit and the bar's width over its terminal.
// The bar itself (opening, each search step, closing, drawing) is the
// canvas surface's, in find_overlay.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/node.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {

// The query is plain text of at most this many characters, searched for
// literally.
inline constexpr std::uint64_t kFindQueryChars = 256;
// The terminal model stops counting matches here.
inline constexpr std::size_t kFindCountCap = 999;

// Where the last search stands: the current match's 1-based place among
// the counted matches (0 when it lies past the count) and their number.
using FindPosition = std::pair<std::size_t, std::size_t>;

// The open find bar of one terminal node.
struct FindBar {
  std::optional<FindPosition> position;  // none before a search and after one that found nothing
  gui::Handle<ui_kit::text_field::TextField> query;
  model::NodeId target;
  gui::Subscription subscription;
  bool had_query = false;  // the last search was for a non-empty text
};

// "{current} of {total}", with "+" once the count reached its cap; "No
// results" after a search for text that found nothing; empty otherwise.
std::string find_counter(const std::optional<FindPosition>& position, bool had_query);

// The query a search step runs with: at most kFindQueryChars characters.
std::string_view find_query(std::string_view text);

// The bar's width over a terminal shown `terminal_width` pixels wide: 16
// less, at most 340, at least 200.
float find_bar_width(float terminal_width);

// The bar's height: its 24-pixel buttons, its padding and its border.
inline constexpr float kFindBarHeight = 38;
// Its top edge over a terminal whose first row starts `body_top` pixels
// below the canvas area's top: over the node's header band, clear of every
// row (a small terminal has few to spare); 8 pixels inside the body when
// the canvas has no room above it.
float find_bar_top(float body_top);

}  // namespace korvale_desktop::canvas::surface

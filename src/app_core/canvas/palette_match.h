#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The command palette's fuzzy matcher, written for short command titles:
// every character of the query but white space must occur in the text in
// order. The query typed as one run beats its letters scattered: first the
// titles where it runs from a word start ("Team" in "Team…"), then those
// where it runs inside a word, then the rest. Within each, word starts and
// adjacent characters earn points.
//
//   score("fit", "Fit all") == 2 * kTierStep + 203
//   score("fit", "New file tree") == 231
//   rank("fit", titles)  // the indices of the matching titles, best first
//
// Both sides are lower-cased (the full Unicode mapping, accents kept) and
// compared character by character. Pure; nothing is kept between calls.
namespace app_core::canvas::palette {

// Far above any sum of points a command title can earn, so that a better
// kind of match always wins.
inline constexpr int32_t kTierStep = 1 << 20;

// No value: the text does not match. A query of only white space matches
// every text with 0.
std::optional<int32_t> score(std::string_view query, std::string_view text);

// The indices of the matching texts, highest score first, and among equal
// scores in list order.
std::vector<size_t> rank(std::string_view query, std::span<const std::string> texts);

}  // namespace app_core::canvas::palette

// Reading and comparing version texts.
#include "agents/probe/version.h"

#include <algorithm>

namespace agents::version {
namespace {

bool run_char(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// Empty pieces are skipped, so "1..2" gives 1 and 2, while "5." leaves a single number and is
// refused.
std::optional<std::vector<uint32_t>> numbers_of_run(std::string_view run) {
  if (run.find('.') == std::string_view::npos) return std::nullopt;
  std::vector<uint32_t> numbers;
  size_t start = 0;
  while (start <= run.size()) {
    const size_t dot = std::min(run.find('.', start), run.size());
    const std::string_view piece = run.substr(start, dot - start);
    start = dot + 1;
    if (piece.empty()) continue;
    uint64_t value = 0;
    for (char c : piece) {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Tested after each digit, so the 64-bit value stays below about ten times UINT32_MAX and
      // cannot wrap, however long the piece is.
      if (value > UINT32_MAX) return std::nullopt;
    }
    numbers.push_back(static_cast<uint32_t>(value));
  }
  if (numbers.size() < 2) return std::nullopt;
  return numbers;
}

struct Found {
  std::vector<uint32_t> numbers;
  size_t end;  // just past the run
};

// Goes through the runs from left to right and passes over those that are no version, such as a
// lone year or a full stop.
std::optional<Found> first_version(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (!run_char(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && run_char(text[end])) ++end;
    if (auto numbers = numbers_of_run(text.substr(at, end - at))) return Found{std::move(*numbers), end};
    at = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint32_t>> parse(std::string_view text) {
  auto found = first_version(text);
  if (!found) return std::nullopt;
  return std::move(found->numbers);
}

bool at_least(std::string_view text, std::string_view minimum) {
  auto version = parse(text);
  auto lowest = parse(minimum);
  if (!version || !lowest) return false;
  // Without padding, the shorter list would compare as lower: 0.162 against 0.162.0 becomes 0,
  // 162, 0 on both sides and counts as equal.
  const size_t n = std::max(version->size(), lowest->size());
  version->resize(n, 0);
  lowest->resize(n, 0);
  return !std::lexicographical_compare(version->begin(), version->end(), lowest->begin(), lowest->end());
}

bool is_prerelease(std::string_view text) {
  auto found = first_version(text);
  // Text without a version counts as a prerelease, so a caller that wants only releases turns it
  // away as well.
  if (!found) return true;
  // In "0.175.0-alpha.2" the run ends at index 7, where the "-" stands. The size test covers a
  // version that ends the text.
  return found->end < text.size() && text[found->end] == '-';
}

}  // namespace agents::version

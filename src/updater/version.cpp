/*
 * Orders versions in two steps: parse turns text into numbers and a label mark, then
 * compare_versions weighs the numbers first and the mark last.
 */
#include "updater/version.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace updater {
namespace {

struct Parsed {
  std::vector<std::uint64_t> numbers;
  bool labelled = false;
};

std::optional<Parsed> parse(std::string_view text) {
  Parsed out;
  std::size_t i = 0;
  while (true) {
    // Each part needs a digit, so "", "v1" and "1." are all rejected.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
    std::uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Checked before multiplying, so n stays at or below 10,000,000,009 and cannot overflow.
      if (n > 1'000'000'000) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    out.numbers.push_back(n);
    if (i == text.size()) return out;
    if (text[i] == '.') {
      ++i;
      continue;
    }
    // A + suffix ends the numbers without setting the mark, so 1.0.0+build7 equals 1.0.0.
    if (text[i] == '-') out.labelled = true;
    if (text[i] == '-' || text[i] == '+') return out;
    return std::nullopt;
  }
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = parse(a);
  const auto pb = parse(b);
  // Text that parse rejects sorts below a version that it reads, and two rejected texts are equal.
  if (!pa || !pb) return pa ? 1 : (pb ? -1 : 0);
  const std::size_t n = std::max(pa->numbers.size(), pb->numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < pa->numbers.size() ? pa->numbers[i] : 0;
    const std::uint64_t y = i < pb->numbers.size() ? pb->numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (pa->labelled != pb->labelled) return pa->labelled ? -1 : 1;
  return 0;
}

}  // namespace updater

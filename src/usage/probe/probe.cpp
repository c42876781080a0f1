#include "usage/probe/probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace usage::probe {

Needles::Needles(std::initializer_list<std::string_view> needles) : needles_(needles) {
  if (needles_.size() > 64) std::abort();
  for (size_t i = 0; i < needles_.size(); ++i) {
    const std::string_view n = needles_[i];
    if (n.size() < 2 || (n[0] != '"' && n[0] != '\\')) std::abort();
    by_start_[n[0] == '"' ? 0 : 1][static_cast<unsigned char>(n[1])] |= uint64_t{1} << i;
    uint64_t head = 0;
    uint64_t mask = 0;
    const size_t k = std::min<size_t>(n.size(), 8);
    std::memcpy(&head, n.data(), k);
    std::memset(&mask, 0xFF, k);
    head_.push_back(head);
    head_mask_.push_back(mask);
  }
}

uint64_t Needles::scan(std::string_view text, bool first_only) const {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t found = 0;
  // The needles that may start at `at` (a quote or a backslash).
  auto at = [&](size_t i) __attribute__((always_inline)) {
    if (i + 1 >= n) return;
    uint64_t maybe = by_start_[p[i] == '"' ? 0 : 1][static_cast<unsigned char>(p[i + 1])] & ~found;
    while (maybe != 0) {
      const int k = __builtin_ctzll(maybe);
      maybe &= maybe - 1;
      const auto at = static_cast<size_t>(k);
      const std::string_view needle = needles_[at];
      if (n - i < needle.size()) continue;
      if (n - i >= 8) {
        uint64_t word = 0;
        std::memcpy(&word, p + i, 8);
        if ((word & head_mask_[at]) != head_[at]) continue;
        if (needle.size() > 8 && std::memcmp(p + i + 8, needle.data() + 8, needle.size() - 8) != 0) continue;
      } else if (std::memcmp(p + i + 2, needle.data() + 2, needle.size() - 2) != 0) {
        continue;
      }
      found |= uint64_t{1} << k;
    }
  };
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
    while (mask != 0) {
      at(i + static_cast<size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
    if (found != 0 && first_only) return found;
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\') at(i);
  }
  return found;
}

}  // namespace usage::probe

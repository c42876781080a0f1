/*
 * Finds which needles occur in a text by narrowing candidate places step by step. The constructor
 * gives each needle one bit and fills lookup tables, byte filters and eight-byte heads, which the
 * scan only reads. A scan goes through the text in 32-byte blocks where the CPU has AVX2, then
 * 16-byte blocks, then single bytes, each stage starting where the one before stopped. Places that
 * survive the filters go to try_at, which compares in full and sets the needle's bit in the shared
 * result.
 */
#include "usage/probe/probe.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace usage::probe {

// A repeated byte takes no slot. A ninth distinct byte is not stored but still raises count to 9,
// which makes usable() false for good.
bool Needles::Filter::add(char c) {
  if (!usable()) return false;
  const auto known = bytes.begin() + static_cast<std::ptrdiff_t>(count);
  if (std::find(bytes.begin(), known, c) != known) return true;
  if (count < kFilterBytes) bytes[count] = c;
  ++count;
  return usable();
}

Needles::Needles(std::initializer_list<std::string_view> needles) : needles_(needles) {
  // Needle i owns bit i of a uint64_t, and a shift by 64 or more would be undefined.
  if (needles_.size() > 64) std::abort();
  for (size_t i = 0; i < needles_.size(); ++i) {
    const std::string_view n = needles_[i];
    if (n.size() < 2 || (n[0] != '"' && n[0] != '\\')) std::abort();
    const size_t kind = n[0] == '"' ? 0 : 1;
    const uint64_t bit = uint64_t{1} << i;
    by_start_[kind][static_cast<unsigned char>(n[1])] |= bit;
    for (size_t at = 2; at < 4; ++at) {
      auto& table = by_later_[at - 2];
      if (n.size() > at) {
        table[static_cast<unsigned char>(n[at])] |= bit;
      } else {
        // A needle too short to reach this place sets its bit for every byte value; otherwise the
        // masks in try_at would drop it.
        for (uint64_t& entry : table) entry |= bit;
      }
    }
    filters_[kind][0].add(n[1]);
    if (n.size() > 2) {
      filters_[kind][1].add(n[2]);
    } else {
      // A two-byte needle accepts any third byte, so the filter is set past use, and add() keeps
      // it so for later needles.
      filters_[kind][1].count = kFilterBytes + 1;
    }
    uint64_t head = 0;
    uint64_t mask = 0;
    // For a three-byte needle the mask covers the first three bytes in memory and leaves five
    // zero. Head, mask and text word are all filled by memcpy, so byte order does not matter.
    const size_t k = std::min<size_t>(n.size(), 8);
    std::memcpy(&head, n.data(), k);
    std::memset(&mask, 0xFF, k);
    head_.push_back(head);
    head_mask_.push_back(mask);
  }
}

namespace {

#if defined(__x86_64__)
bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

}  // namespace

inline void Needles::try_at(const char* p, size_t n, size_t i, uint64_t& found) const {
  // No needle is shorter than two bytes, so none can start on the last byte.
  if (i + 1 >= n) return;
  // Needles already found are masked out, so a later occurrence costs no further compare.
  uint64_t maybe = by_start_[p[i] == '"' ? 0 : 1][static_cast<unsigned char>(p[i + 1])] & ~found;
  if (i + 2 < n) maybe &= by_later_[0][static_cast<unsigned char>(p[i + 2])];
  if (i + 3 < n) maybe &= by_later_[1][static_cast<unsigned char>(p[i + 3])];
  while (maybe != 0) {
    const int k = __builtin_ctzll(maybe);
    maybe &= maybe - 1;
    const auto at = static_cast<size_t>(k);
    const std::string_view needle = needles_[at];
    if (n - i < needle.size()) continue;
    // An eight-byte load is allowed only while that many bytes remain. Nearer the end the rest is
    // compared from the third byte on, since by_start_ has already matched the first two.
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
}

// The block loops read each block's second and third bytes one and two
// bytes on, so they stop two bytes before a whole last block; they give
// where they stopped. The wanted bytes are broadcast where they are used:
// held in arrays they would be kept on the stack and reloaded anyway.
#if defined(__SSE2__)
namespace {

// The lanes of `later` that hold one of the filter's bytes (all of them
// when the filter is past use).
template <typename Filter>
__m128i any_of16(__m128i later, const Filter& filter) {
  // All ones lets each place through: a false candidate costs only a try_at call, while a missed
  // one would lose a needle. An empty filter gives all zeros instead, so a kind without needles
  // yields no candidates.
  if (!filter.usable()) return _mm_set1_epi8(-1);
  __m128i any = _mm_setzero_si128();
  for (size_t k = 0; k < filter.count; ++k) any = _mm_or_si128(any, _mm_cmpeq_epi8(later, _mm_set1_epi8(filter.bytes[k])));
  return any;
}

}  // namespace

size_t Needles::blocks16(const char* p, size_t n, bool first_only, uint64_t& found) const {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  size_t i = 0;
  // The load at i + 2 reads up to byte i + 17, hence 18. With n = 18 one block is read and 16
  // returned, leaving two bytes to the caller.
  for (; i + 18 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i quotes = _mm_cmpeq_epi8(v, quote);
    __m128i backslashes = _mm_cmpeq_epi8(v, backslash);
    if (_mm_movemask_epi8(_mm_or_si128(quotes, backslashes)) == 0) continue;  // most blocks of text
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
    const __m128i third = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 2));
    quotes = _mm_and_si128(_mm_and_si128(quotes, any_of16(second, filters_[0][0])), any_of16(third, filters_[0][1]));
    backslashes = _mm_and_si128(_mm_and_si128(backslashes, any_of16(second, filters_[1][0])),
                                any_of16(third, filters_[1][1]));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(quotes, backslashes)));
    while (mask != 0) {
      // try_at gets the end of the whole text, not of the block, so a needle may run on into later
      // blocks.
      try_at(p, n, i + static_cast<size_t>(__builtin_ctz(mask)), found);
      mask &= mask - 1;
    }
    if (found != 0 && first_only) break;
  }
  return i;
}
#endif

#if defined(__x86_64__)
namespace {

// The target attribute lets this function use AVX2 even when the file is built for a lesser CPU,
// so it may run only after has_avx2().
template <typename Filter>
__attribute__((target("avx2"))) __m256i any_of32(__m256i later, const Filter& filter) {
  if (!filter.usable()) return _mm256_set1_epi8(-1);
  __m256i any = _mm256_setzero_si256();
  for (size_t k = 0; k < filter.count; ++k) {
    any = _mm256_or_si256(any, _mm256_cmpeq_epi8(later, _mm256_set1_epi8(filter.bytes[k])));
  }
  return any;
}

}  // namespace

__attribute__((target("avx2"))) size_t Needles::blocks32(const char* p, size_t n, bool first_only,
                                                         uint64_t& found) const {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  size_t i = 0;
  for (; i + 34 <= n; i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i quotes = _mm256_cmpeq_epi8(v, quote);
    __m256i backslashes = _mm256_cmpeq_epi8(v, backslash);
    if (_mm256_movemask_epi8(_mm256_or_si256(quotes, backslashes)) == 0) continue;
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 2));
    quotes = _mm256_and_si256(_mm256_and_si256(quotes, any_of32(second, filters_[0][0])),
                              any_of32(third, filters_[0][1]));
    backslashes = _mm256_and_si256(_mm256_and_si256(backslashes, any_of32(second, filters_[1][0])),
                                   any_of32(third, filters_[1][1]));
    auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(quotes, backslashes)));
    while (mask != 0) {
      try_at(p, n, i + static_cast<size_t>(__builtin_ctz(mask)), found);
      mask &= mask - 1;
    }
    if (found != 0 && first_only) break;
  }
  return i;
}
#endif

uint64_t Needles::scan(std::string_view text, bool first_only) const {
  const char* p = text.data();
  const size_t n = text.size();
  uint64_t found = 0;
  size_t i = 0;
#if defined(__x86_64__)
  if (has_avx2()) i = blocks32(p, n, first_only, found);
#endif
#if defined(__SSE2__)
  // blocks16 counts from the pointer it is given, so its result is added to i rather than
  // assigned.
  if (found == 0 || !first_only) i += blocks16(p + i, n - i, first_only, found);
#endif
  if (found != 0 && first_only) return found;
  // After a full SSE2 pass at most 17 bytes are left here; without SSE2 this loop reads the whole
  // text.
  for (; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\') try_at(p, n, i, found);
  }
  return found;
}

}  // namespace usage::probe

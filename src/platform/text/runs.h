#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The lengths of runs of bytes that need no closer look, measured sixteen
// bytes at a time: what lets the readers of long transcript lines pass over
// text at memory speed. Each gives how many bytes from `p` (at most `n`)
// belong to the run.
namespace text {

// ASCII bytes (below 0x80).
inline size_t ascii_run(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes a step while all are ASCII, then the block that ends
  // the run sixteen at a time.
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                     _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int mask = _mm_movemask_epi8(v); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

namespace internal {

#if defined(__SSE2__)
// The lanes of `v` that end a plain run in a JSON string.
template <bool ascii_only>
inline __m128i json_string_stops(__m128i v) {
  const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  if constexpr (ascii_only) {
    // Signed: the bytes from 0x80 up are negative, below the space too.
    return _mm_or_si128(stop, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  } else {
    const __m128i below_space = _mm_set1_epi8(0x1F);
    return _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(v, below_space), below_space));
  }
}
#endif

// The run past its first sixteen bytes: names and ids end within the next
// few blocks; long texts then go sixty-four bytes a step until the block
// that ends them. Out of line, so that the short path stays small enough
// to be inlined into every reader.
template <bool ascii_only>
[[gnu::noinline]] size_t json_string_run_long(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i < 48 && i + 16 <= n; i += 16) {
    const __m128i stop = json_string_stops<ascii_only>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
  for (; i + 64 <= n; i += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(
        _mm_or_si128(json_string_stops<ascii_only>(_mm_loadu_si128(v)), json_string_stops<ascii_only>(_mm_loadu_si128(v + 1))),
        _mm_or_si128(json_string_stops<ascii_only>(_mm_loadu_si128(v + 2)),
                     json_string_stops<ascii_only>(_mm_loadu_si128(v + 3))));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i stop = json_string_stops<ascii_only>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (ascii_only && c >= 0x80)) return i;
  }
  return i;
}

}  // namespace internal

// Bytes inside a JSON string that stand for themselves: neither a quote, a
// backslash nor a control character. With `ascii_only` a byte from 0x80 up
// also ends the run (for readers that check UTF-8 sequences themselves).
// Keys and short values end in their first sixteen bytes.
template <bool ascii_only = false>
[[gnu::always_inline]] inline size_t json_string_run(const char* p, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i stop = internal::json_string_stops<ascii_only>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return static_cast<size_t>(__builtin_ctz(mask));
    return 16 + internal::json_string_run_long<ascii_only>(p + 16, n - 16);
  }
#endif
  return internal::json_string_run_long<ascii_only>(p, n);
}

}  // namespace text

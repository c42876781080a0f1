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
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int mask = _mm_movemask_epi8(v); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

// Bytes inside a JSON string that stand for themselves: neither a quote, a
// backslash nor a control character. With `ascii_only` a byte from 0x80 up
// also ends the run (for readers that check UTF-8 sequences themselves).
template <bool ascii_only = false>
inline size_t json_string_run(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    if constexpr (ascii_only) {
      // Signed: the bytes from 0x80 up are negative, below the space too.
      stop = _mm_or_si128(stop, _mm_cmplt_epi8(v, space));
    } else {
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(v, below_space), below_space));
    }
    if (const int mask = _mm_movemask_epi8(stop); mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20 || (ascii_only && c >= 0x80)) return i;
  }
  return i;
}

}  // namespace text

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace text {

// Whether the `n` bytes at `a` and `b` are equal, compared a machine word at
// a time and inline: the readers compare short keys by the million, and a
// call to the library's compare costs more than such a compare.
inline bool same_bytes(const char* a, const char* b, size_t n) {
  auto word = [](const char* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto half = [](const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (word(a + i) != word(b + i)) return false;
    }
    return word(a + n - 8) == word(b + n - 8);  // the last word, overlapping the one before
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace text

/*
 * Picks masked 16-bit entries out of a 64-entry block and narrows 16-bit values to bytes with SSE
 * steps. select() asks can_shuffle() which of two equivalent routes the processor allows. The
 * shuffle route takes the mask eight bits at a time and looks up, in a table built at compile
 * time, how to pack that group's entries and how far to advance the output.
 */
#include "platform/json/packed.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <array>

namespace json::packed {
namespace {

// For each eight-bit mask, the byte shuffle that moves the 16-bit entries
// it chooses to the front, in order (0x80 clears a byte), and their number.
struct Shuffles {
  alignas(16) std::array<std::array<uint8_t, 16>, 256> moves{};
  std::array<uint8_t, 256> counts{};
};

// Mask 0b101 chooses lanes 0 and 2: its row becomes bytes 0, 1, 4, 5 followed by twelve 0x80, and
// its count is 2.
constexpr Shuffles make_shuffles() {
  Shuffles s;
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned n = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      if (mask & (1u << lane)) {
        s.moves[mask][2 * n] = static_cast<uint8_t>(2 * lane);
        s.moves[mask][2 * n + 1] = static_cast<uint8_t>(2 * lane + 1);
        ++n;
      }
    }
    for (unsigned k = 2 * n; k < 16; ++k) s.moves[mask][k] = 0x80;
    s.counts[mask] = static_cast<uint8_t>(n);
  }
  return s;
}

constexpr Shuffles kShuffles = make_shuffles();

}  // namespace

size_t select_by_bits(uint64_t mask, const uint16_t* values, uint16_t* out) {
  size_t n = 0;
  while (mask) {
    out[n++] = values[__builtin_ctzll(mask)];
    mask &= mask - 1;
  }
  return n;
}

bool can_shuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// Call only when can_shuffle() is true, since the body uses SSSE3 instructions. Each group stores
// a full 16 bytes at out + n, even when it chose nothing, and the next group overwrites the
// surplus.
__attribute__((target("ssse3"))) size_t select_by_shuffles(uint64_t mask, const uint16_t* values, uint16_t* out) {
  size_t n = 0;
  for (int group = 0; group < 8; ++group) {
    const unsigned bits = static_cast<unsigned>(mask >> (8 * group)) & 0xFF;
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * group));
    const __m128i move = _mm_load_si128(reinterpret_cast<const __m128i*>(kShuffles.moves[bits].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(entries, move));
    n += kShuffles.counts[bits];
  }
  return n;
}

size_t select(uint64_t mask, const uint16_t* values, uint16_t* out) {
  return can_shuffle() ? select_by_shuffles(mask, values, out) : select_by_bits(mask, values, out);
}

bool narrow(std::span<const uint16_t> values, uint8_t* out) {
  const uint16_t* in = values.data();
  const size_t size = values.size();
  __m128i high = _mm_setzero_si128();  // any bit above the low eight
  const __m128i above = _mm_set1_epi16(static_cast<short>(0xFF00));
  size_t k = 0;
  for (; k + 16 <= size; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 8));
    high = _mm_or_si128(high, _mm_and_si128(_mm_or_si128(a, b), above));
    // The saturation reads its input as signed, turning 256 into 255 and 0x8000 into 0, so the
    // stored bytes cannot reveal a wide value; `high` does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(a, b));
  }
  unsigned rest = 0;
  for (; k < size; ++k) {
    rest |= in[k];
    out[k] = static_cast<uint8_t>(in[k]);
  }
  return rest <= 0xFF && _mm_movemask_epi8(_mm_cmpeq_epi8(high, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace json::packed

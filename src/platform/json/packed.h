#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Vector steps for packed arrays of small integers (see document.h): picking
// out the values that sit at chosen places of a block, and narrowing them
// to bytes.
namespace json::packed {

// Writes values[k] for every set bit k of `mask`, lowest first, to `out` and
// gives their number. `values` holds 64 entries; `out` must have room for 8
// entries past the ones written, which may be overwritten.
size_t select(uint64_t mask, const uint16_t* values, uint16_t* out);

// The two ways select() may take: a bit at a time on any x86-64 processor,
// and eight entries at a time by byte shuffles on one with SSSE3.
size_t select_by_bits(uint64_t mask, const uint16_t* values, uint16_t* out);
bool can_shuffle();
size_t select_by_shuffles(uint64_t mask, const uint16_t* values, uint16_t* out);

// Copies the values to `out` as bytes; false (with `out` undefined) when
// one is beyond 255.
bool narrow(std::span<const uint16_t> values, uint8_t* out);

}  // namespace json::packed

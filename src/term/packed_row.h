#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "term/cell.h"

namespace term {

// A history line in a fraction of the memory of its cells: each distinct
// look (colours, attributes, link) is stored once, every cell keeps a
// one-byte index to its look and its character in as few bytes as the
// line's widest character needs. Plain ASCII text takes two bytes a cell
// instead of sixteen. A line with more than 256 looks keeps whole cells.
class PackedRow {
 public:
  // Keeps the first `length` cells of `row`.
  void pack(const Row& row, std::size_t length);
  // The cells back, padded with default cells to at least `cols`.
  void unpack(Row& out, int cols) const;

  // A default cell past the stored ones.
  Cell cell(int col) const;
  int length() const { return length_; }
  bool wrapped() const { return wrapped_; }
  bool has_wide() const { return has_wide_; }

  // Asks the processor to bring the storage into the cache for writing.
  void prefetch() const {
    if (!data_.empty()) {
      __builtin_prefetch(data_.data(), 1);
      __builtin_prefetch(data_.data() + 64, 1);
    }
  }

 private:
  static constexpr std::size_t kStyleBytes = 12;  // fg, bg, flags, link

  Cell style(std::size_t index) const;
  void write_chars(const Cell* cells, std::size_t length, std::uint8_t* out) const;

  // Looks, then one index byte per cell, then the characters; or whole
  // cells when `char_bytes_` is 0.
  std::vector<std::uint8_t> data_;
  std::uint16_t length_ = 0;
  std::uint8_t char_bytes_ = 1;
  std::uint8_t styles_ = 0;  // number of looks minus one
  bool wrapped_ = false;
  bool has_wide_ = false;
};

}  // namespace term

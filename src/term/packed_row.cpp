#include "term/packed_row.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace term {
namespace {

static_assert(std::endian::native == std::endian::little && offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8,
              "a cell's first word is its character, then its foreground");

// The look of a cell (everything but its character) as two words, for
// quick comparison: fg and bg, then flags and link.
struct Look {
  std::uint64_t colours;
  std::uint32_t rest;
  bool operator==(const Look&) const = default;
};

std::size_t hash_of(const Look& l) {
  const std::uint64_t h = (l.colours ^ (std::uint64_t{l.rest} << 21)) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 40);
}

Look look_of(const Cell& c) {
  Look l;
  std::memcpy(&l.colours, &c.fg, 8);
  std::memcpy(&l.rest, &c.flags, 4);
  return l;
}

}  // namespace

void PackedRow::pack(const Row& row, std::size_t length) {
  length = std::min({length, row.cells.size(), std::size_t{65535}});
  length_ = static_cast<std::uint16_t>(length);
  wrapped_ = row.wrapped;
  has_wide_ = row.has_wide;
  const Cell* cells = row.cells.data();

  // Most lines are text of one byte a character in one look throughout:
  // one pass writes them as that and checks that they are. A line whose
  // last cell looks unlike its first cannot be one.
  if (length > 0 && look_of(cells[0]) == look_of(cells[length - 1])) {
    const Look first = look_of(cells[0]);
    data_.resize(kStyleBytes + length * 2);
    std::uint8_t* out = data_.data();
    // Restrict: the characters written never alias the cells read, which
    // lets the loop below be vectorised.
    std::uint8_t* __restrict chars = out + kStyleBytes + length;
    const Cell* __restrict from = cells;
    // A cell as a vector of two words: character and foreground, then
    // background, flags and link. A cell looks like the first when only
    // its character differs.
    using Words = std::uint64_t __attribute__((vector_size(16)));
    Words first_words;
    std::memcpy(&first_words, &cells[0], 16);
    const Words look_mask = {0xFFFFFFFF00000000ull, ~0ull};
    Words differs_words = {0, 0};
    Words all_words = {0, 0};
    // In blocks, so that a line of many looks gives up early.
    constexpr std::size_t kBlock = 32;
    for (std::size_t start = 0; start < length; start += kBlock) {
      const std::size_t end = std::min(length, start + kBlock);
      for (std::size_t i = start; i < end; ++i) {
        Words w;
        std::memcpy(&w, &from[i], 16);
        differs_words |= (w ^ first_words) & look_mask;
        all_words |= w;
        chars[i] = static_cast<std::uint8_t>(from[i].ch);
      }
      if ((differs_words[0] | differs_words[1]) != 0) break;
    }
    const std::uint64_t differs = differs_words[0] | differs_words[1];
    const auto bits = static_cast<std::uint32_t>(all_words[0]);
    const bool uniform = differs == 0;
    if (uniform) {
      std::memcpy(out, &first.colours, 8);
      std::memcpy(out + 8, &first.rest, 4);
      std::memset(out + kStyleBytes, 0, length);
      styles_ = 0;
      char_bytes_ = 1;
      if (bits < 0x100) return;
      char_bytes_ = bits < 0x10000 ? 2 : 4;
      data_.resize(kStyleBytes + length * (1 + char_bytes_));
      write_chars(cells, length, data_.data() + kStyleBytes + length);
      return;
    }
  }

  // Otherwise the line is gone through run by run: neighbouring cells of
  // one look share the finding of their look's index.
  constexpr std::size_t kOnStack = 1024;
  // Each cell's look, then its character's low byte (all of it when the
  // characters need one byte).
  std::uint8_t index_buffer[2 * kOnStack];
  std::vector<std::uint8_t> long_indexes;
  std::uint8_t* indexes = index_buffer;
  if (length > kOnStack) {
    long_indexes.resize(2 * length);
    indexes = long_indexes.data();
  }
  std::uint8_t* low_bytes = indexes + length;
  char32_t bits = 0;
  Look looks[256];
  // A small open-addressing table finds a look seen before on the line;
  // coloured lines have dozens of them. All empty between lines.
  constexpr std::size_t kSlots = 512;               // at most half full
  static thread_local std::uint16_t slots[kSlots];  // index of a look + 1; 0 for none
  std::uint16_t used_slots[256];
  std::size_t count = 0;
  std::size_t previous = 0;  // the look two runs back: words and the blanks between them alternate
  std::size_t last = 0;
  for (std::size_t i = 0; i < length;) {
    const Look look = look_of(cells[i]);
    std::size_t found;
    if (count > 0 && looks[previous] == look) {
      found = previous;
    } else {
      std::size_t slot = hash_of(look) & (kSlots - 1);
      while (slots[slot] != 0 && !(looks[slots[slot] - 1] == look)) slot = (slot + 1) & (kSlots - 1);
      found = slots[slot] != 0 ? slots[slot] - 1u : count;
      if (found == count) {
        if (count == 256) {
          // Too many looks for one-byte indexes: keep the cells whole.
          for (std::size_t s = 0; s < count; ++s) slots[used_slots[s]] = 0;
          char_bytes_ = 0;
          styles_ = 0;
          data_.resize(length * sizeof(Cell));
          std::memcpy(data_.data(), cells, length * sizeof(Cell));
          return;
        }
        used_slots[count] = static_cast<std::uint16_t>(slot);
        looks[count++] = look;
        slots[slot] = static_cast<std::uint16_t>(count);
      }
    }
    previous = last;
    last = found;
    const auto index = static_cast<std::uint8_t>(found);
    do {
      const char32_t ch = cells[i].ch;
      bits |= ch;
      low_bytes[i] = static_cast<std::uint8_t>(ch);
      indexes[i] = index;
      ++i;
    } while (i < length && look_of(cells[i]) == look);
  }
  for (std::size_t s = 0; s < count; ++s) slots[used_slots[s]] = 0;
  if (count == 0) looks[count++] = look_of(Cell{});

  char_bytes_ = bits < 0x100 ? 1 : bits < 0x10000 ? 2 : 4;
  styles_ = static_cast<std::uint8_t>(count - 1);
  data_.resize(count * kStyleBytes + length * (1 + char_bytes_));
  std::uint8_t* out = data_.data();
  for (std::size_t s = 0; s < count; ++s) {
    std::memcpy(out, &looks[s].colours, 8);
    std::memcpy(out + 8, &looks[s].rest, 4);
    out += kStyleBytes;
  }
  if (char_bytes_ == 1) {
    std::memcpy(out, indexes, 2 * length);
  } else {
    std::memcpy(out, indexes, length);
    write_chars(cells, length, out + length);
  }
}

void PackedRow::write_chars(const Cell* cells, std::size_t length, std::uint8_t* out) const {
  switch (char_bytes_) {
    case 1:
      for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(cells[i].ch);
      break;
    case 2:
      for (std::size_t i = 0; i < length; ++i) {
        const auto v = static_cast<std::uint16_t>(cells[i].ch);
        std::memcpy(out + 2 * i, &v, 2);
      }
      break;
    default:
      for (std::size_t i = 0; i < length; ++i) std::memcpy(out + 4 * i, &cells[i].ch, 4);
      break;
  }
}

Cell PackedRow::style(std::size_t index) const {
  Cell c;
  const std::uint8_t* in = data_.data() + index * kStyleBytes;
  std::memcpy(&c.fg, in, 4);
  std::memcpy(&c.bg, in + 4, 4);
  std::memcpy(&c.flags, in + 8, 2);
  std::memcpy(&c.link, in + 10, 2);
  return c;
}

Cell PackedRow::cell(int col) const {
  if (col < 0 || col >= length_) return Cell{};
  const auto i = static_cast<std::size_t>(col);
  if (char_bytes_ == 0) {
    Cell c;
    std::memcpy(&c, data_.data() + i * sizeof(Cell), sizeof(Cell));
    return c;
  }
  const std::size_t looks = static_cast<std::size_t>(styles_) + 1;
  const std::uint8_t* indexes = data_.data() + looks * kStyleBytes;
  const std::uint8_t* chars = indexes + length_;
  Cell c = style(indexes[i]);
  if (char_bytes_ == 1) {
    c.ch = chars[i];
  } else if (char_bytes_ == 2) {
    std::uint16_t v;
    std::memcpy(&v, chars + 2 * i, 2);
    c.ch = v;
  } else {
    std::memcpy(&c.ch, chars + 4 * i, 4);
  }
  return c;
}

void PackedRow::unpack(Row& out, int cols) const {
  out.cells.resize(std::max<std::size_t>(length_, static_cast<std::size_t>(std::max(cols, 0))));
  for (int i = 0; i < length_; ++i) out.cells[static_cast<std::size_t>(i)] = cell(i);
  std::fill(out.cells.begin() + length_, out.cells.end(), Cell{});
  out.wrapped = wrapped_;
  out.has_wide = has_wide_;
  out.used = length_;
}

}  // namespace term

#pragma once

#include <array>
#include <cstdint>

namespace term {

// The character sets a program can designate (SCS) for printable ASCII.
enum class Charset : std::uint8_t {
  ascii,         // "ESC ( B"
  dec_graphics,  // "ESC ( 0": line drawing
  uk,            // "ESC ( A": '#' is a pound sign
};

// What the four slots G0-G3 hold and which one prints (GL), with a single
// shift (SS2, SS3) for the next character only.
struct Charsets {
  std::array<Charset, 4> slots{};
  std::uint8_t gl = 0;
  std::int8_t single = -1;  // slot of a pending single shift, or -1

  // Printable ASCII comes out as itself.
  bool plain() const { return single < 0 && slots[gl] == Charset::ascii; }
  // The character an ASCII byte stands for; uses up a single shift.
  char32_t map(char32_t ch);

  bool operator==(const Charsets&) const = default;
};

}  // namespace term

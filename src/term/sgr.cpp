/*
 * Converts between SGR parameters and the colours and flags of a pen cell. `apply_sgr` reads from
 * left to right, so a later parameter overrides an earlier one, and hands 38, 48 and 58 to
 * `extended_colour`, which stores the colour and returns where reading goes on. `sgr_parameters`
 * works the other way: set flags first, then the colours that are not the default, written by
 * `append_colour`.
 */
#include "term/sgr.h"

#include <fmt/format.h>

namespace term {
namespace {

void set_flag(Cell& pen, std::uint16_t flag, bool on) {
  if (on) {
    pen.flags |= flag;
  } else {
    pen.flags &= static_cast<std::uint16_t>(~flag);
  }
}

// Caps at 255, where a bare cast would wrap 300 to 44; v must not be negative.
std::uint8_t channel(int v) { return static_cast<std::uint8_t>(v > 255 ? 255 : v); }

// Reads an extended colour after parameter i (38, 48 or 58); returns the
// index of its last parameter. `out` stays as it is when the colour is
// malformed.
int extended_colour(const Sequence& seq, int i, Color& out) {
  if (seq.is_sub(i + 1)) {
    // Colon form: everything up to the next parameter that is no
    // sub-parameter belongs to this colour.
    int end = i + 1;
    while (end + 1 < seq.count && seq.is_sub(end + 1)) ++end;
    // "38:2::10:20:30" has 5 sub-parameters, the empty one being the colour space, so red is at i
    // + 3; "38:2:10:20:30" has 4, with red at i + 2. Too few store nothing but are still passed
    // over.
    const int subs = end - i;
    const int kind = seq.value(i + 1);
    if (kind == 5 && subs >= 2) {
      out = color::indexed(channel(seq.value(i + 2)));
    } else if (kind == 2 && subs >= 4) {
      const int first = subs >= 5 ? i + 3 : i + 2;  // with or without a colour space id
      out = color::rgb(channel(seq.value(first)), channel(seq.value(first + 1)), channel(seq.value(first + 2)));
    }
    return end;
  }
  const int kind = seq.value(i + 1);
  if (kind == 5) {
    if (i + 2 < seq.count) out = color::indexed(channel(seq.value(i + 2)));
    return std::min(i + 2, seq.count - 1);
  }
  if (kind == 2) {
    // "38;2;1;2" is one value short: nothing is stored, yet the rest is consumed, so the 1 and 2
    // do not turn on bold and dim.
    if (i + 4 < seq.count)
      out = color::rgb(channel(seq.value(i + 2)), channel(seq.value(i + 3)), channel(seq.value(i + 4)));
    return std::min(i + 4, seq.count - 1);
  }
  // An unknown kind is passed over alone: in "38;7;1" the 1 still sets bold.
  return std::min(i + 1, seq.count - 1);
}

void append_colour(std::string& out, Color c, int base) {
  if (!out.empty()) out.push_back(';');
  const std::uint32_t v = c & 0xFFFFFF;
  // RGB is tested first, because a dark one such as 0x000003 would otherwise pass for index 3.
  // With base 30, index 3 gives 33, 9 gives 91 and 196 gives "38;5;196". Default colours have no
  // form here, so the caller must leave them out.
  if ((c & color::kKindMask) == color::kKindRgb) {
    out += fmt::format("{};2;{};{};{}", base + 8, v >> 16, (v >> 8) & 0xFF, v & 0xFF);
  } else if (v < 8) {
    out += fmt::format("{}", base + static_cast<int>(v));
  } else if (v < 16) {
    out += fmt::format("{}", base + 60 + static_cast<int>(v) - 8);
  } else {
    out += fmt::format("{};5;{}", base + 8, v);
  }
}

}  // namespace

void apply_sgr(const Sequence& seq, Cell& pen) {
  constexpr auto kRendition = cell_flag::kPen;
  // "CSI m" and "CSI 0 m", the most common of all.
  if (seq.count == 0 || (seq.count == 1 && seq.values[0] == 0)) {
    pen.fg = color::kDefault;
    pen.bg = color::kDefault;
    pen.flags &= static_cast<std::uint16_t>(~kRendition);
    return;
  }
  for (int i = 0; i < seq.count; ++i) {
    // This also passes over the style in "4:3", whose 3 would otherwise turn on italic.
    if (seq.is_sub(i)) continue;  // sub-parameters of something not understood
    const int v = seq.value(i);
    switch (v) {
      case 0:
        pen.fg = color::kDefault;
        pen.bg = color::kDefault;
        pen.flags &= static_cast<std::uint16_t>(~kRendition);
        break;
      case 1:
        set_flag(pen, cell_flag::kBold, true);
        break;
      case 2:
        set_flag(pen, cell_flag::kDim, true);
        break;
      case 3:
        set_flag(pen, cell_flag::kItalic, true);
        break;
      case 4:
        // "4:0" is no underline; "4:1" to "4:5" are its styles.
        set_flag(pen, cell_flag::kUnderline, !seq.is_sub(i + 1) || seq.value(i + 1) != 0);
        break;
      case 5:
      case 6:
        set_flag(pen, cell_flag::kBlink, true);
        break;
      case 7:
        set_flag(pen, cell_flag::kInverse, true);
        break;
      case 8:
        set_flag(pen, cell_flag::kHidden, true);
        break;
      case 9:
        set_flag(pen, cell_flag::kStrike, true);
        break;
      case 21:
        set_flag(pen, cell_flag::kUnderline, true);  // double underline
        break;
      case 22:
        set_flag(pen, cell_flag::kBold, false);
        set_flag(pen, cell_flag::kDim, false);
        break;
      case 23:
        set_flag(pen, cell_flag::kItalic, false);
        break;
      case 24:
        set_flag(pen, cell_flag::kUnderline, false);
        break;
      case 25:
        set_flag(pen, cell_flag::kBlink, false);
        break;
      case 27:
        set_flag(pen, cell_flag::kInverse, false);
        break;
      case 28:
        set_flag(pen, cell_flag::kHidden, false);
        break;
      case 29:
        set_flag(pen, cell_flag::kStrike, false);
        break;
      // i moves to the colour's last parameter and the loop steps past it; otherwise the 5 in
      // "38;5;1" would turn on blink and the 1 bold.
      case 38:
        i = extended_colour(seq, i, pen.fg);
        break;
      case 39:
        pen.fg = color::kDefault;
        break;
      case 48:
        i = extended_colour(seq, i, pen.bg);
        break;
      case 49:
        pen.bg = color::kDefault;
        break;
      case 58: {
        Color ignored = 0;  // underline colour: not drawn, but its arguments are no attributes
        i = extended_colour(seq, i, ignored);
        break;
      }
      default:
        // The ranges do not overlap, so at most one line applies and unknown codes change nothing.
        // Bright colours become indexes 8 to 15: 97 gives 15.
        if (v >= 30 && v <= 37) pen.fg = color::indexed(static_cast<std::uint8_t>(v - 30));
        if (v >= 40 && v <= 47) pen.bg = color::indexed(static_cast<std::uint8_t>(v - 40));
        if (v >= 90 && v <= 97) pen.fg = color::indexed(static_cast<std::uint8_t>(v - 90 + 8));
        if (v >= 100 && v <= 107) pen.bg = color::indexed(static_cast<std::uint8_t>(v - 100 + 8));
        break;
    }
  }
}

std::string sgr_parameters(const Cell& pen) {
  std::string out;
  struct Attribute {
    std::uint16_t flag;
    const char* code;
  };
  static constexpr Attribute kAttributes[] = {
      {cell_flag::kBold, "1"},  {cell_flag::kDim, "2"},     {cell_flag::kItalic, "3"}, {cell_flag::kUnderline, "4"},
      {cell_flag::kBlink, "5"}, {cell_flag::kInverse, "7"}, {cell_flag::kHidden, "8"}, {cell_flag::kStrike, "9"},
  };
  for (const Attribute& a : kAttributes) {
    if (!(pen.flags & a.flag)) continue;
    if (!out.empty()) out.push_back(';');
    out += a.code;
  }
  if (!color::is_default(pen.fg)) append_colour(out, pen.fg, 30);
  if (!color::is_default(pen.bg)) append_colour(out, pen.bg, 40);
  return out;
}

}  // namespace term

/*
 * Turns key presses and wheel steps into the bytes a terminal program reads. encode_key() tries
 * the named keys first, then control bytes, then the typed text, and gives nothing when the branch
 * it ends in cannot encode the key. Modifiers become a number inside the CSI forms, while for most
 * other keys alt puts an ESC in front. No state is kept between calls: the cursor key mode and the
 * mouse modes come in with `modes`.
 */
#include "term/input.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "term/utf8.h"

namespace term::input {
namespace {

constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

struct FinalKey {
  std::string_view name;
  char final;
  bool follows_app_cursor;  // SS3 when plain in application cursor mode
  bool always_ss3;          // SS3 when plain whatever the mode
};

constexpr std::array<FinalKey, 10> kFinalKeys = {{
    {"up", 'A', true, false},
    {"down", 'B', true, false},
    {"right", 'C', true, false},
    {"left", 'D', true, false},
    {"home", 'H', true, false},
    {"end", 'F', true, false},
    {"f1", 'P', false, true},
    {"f2", 'Q', false, true},
    {"f3", 'R', false, true},
    {"f4", 'S', false, true},
}};

struct TildeKey {
  std::string_view name;
  int number;
};

constexpr std::array<TildeKey, 12> kTildeKeys = {{
    {"f5", 15},
    {"f6", 17},
    {"f7", 18},
    {"f8", 19},
    {"f9", 20},
    {"f10", 21},
    {"f11", 23},
    {"f12", 24},
    {"insert", 2},
    {"delete", 3},
    {"pageup", 5},
    {"pagedown", 6},
}};

std::optional<std::string> named_key(const Keystroke& k, const Modes& modes) {
  const Modifiers& m = k.modifiers;
  for (const FinalKey& key : kFinalKeys) {
    if (k.key == key.name)
      return csi_final(k, key.always_ss3 || (key.follows_app_cursor && modes.app_cursor), key.final);
  }
  for (const TildeKey& key : kTildeKeys) {
    if (k.key == key.name) return csi_tilde(k, key.number);
  }
  if (k.key == "tab") {
    // Shift+tab has one form, so alt adds no ESC here.
    if (m.shift) return std::string(kCsi) + "Z";
    return with_alt(m.alt, "\t");
  }
  if (k.key == "enter") return with_alt(m.alt, "\r");
  if (k.key == "escape") return with_alt(m.alt, "\x1b");
  if (k.key == "backspace") return with_alt(m.alt, m.control ? "\x08" : "\x7f");
  // The zero byte needs the constructor with a count; a string made from the literal "\0" would be
  // empty.
  if (k.key == "space") return with_alt(m.alt, m.control ? std::string(1, '\0') : std::string(" "));
  return std::nullopt;
}

// Letters give their place in the alphabet in either case, so c and C are both 3. The digits 2 to
// 8 stand in for the signs that share their byte: 3 and [ both give ESC.
std::optional<char> control_byte(char32_t ch) {
  if (ch >= U'A' && ch <= U'Z') ch = ch - U'A' + U'a';
  if (ch >= U'a' && ch <= U'z') return static_cast<char>(ch - U'a' + 1);
  switch (ch) {
    case U' ':
    case U'2':
    case U'@':
      return '\0';
    case U'3':
    case U'[':
      return '\x1b';
    case U'4':
    case U'\\':
      return '\x1c';
    case U'5':
    case U']':
      return '\x1d';
    case U'6':
    case U'^':
      return '\x1e';
    case U'7':
    case U'-':
    case U'/':
    case U'_':
      return '\x1f';
    case U'8':
    case U'?':
      return '\x7f';
    default:
      return std::nullopt;
  }
}

// Appends one coordinate of a default or UTF-8 mouse report.
bool append_coordinate(std::string& out, int value, bool utf8_form) {
  // One is added to count from 1 and 32 to stay clear of control bytes, so cell 0 is sent as 33,
  // `!`. A single byte ends at 222 + 33 = 255, and the UTF-8 form at 2014 + 33 = 2047, the last
  // code point of two bytes.
  const int encoded = value + 33;
  if (utf8_form) {
    if (value >= 2015) return false;
    utf8::append(out, static_cast<char32_t>(encoded));
    return true;
  }
  if (value > 222) return false;
  out.push_back(static_cast<char>(encoded));
  return true;
}

}  // namespace

int modifier_param(const Modifiers& m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0); }

std::string with_alt(bool alt, std::string bytes) {
  if (alt) bytes.insert(bytes.begin(), '\x1b');
  return bytes;
}

std::string csi_final(const Keystroke& k, bool ss3, char final) {
  const int m = modifier_param(k.modifiers);
  // A modifier forces CSI even for keys that send SS3 when plain, as SS3 has no place for the
  // number. Ctrl+shift+up gives 1 + 1 + 4 = 6 and so `CSI 1;6 A`.
  if (m > 1) return fmt::format("{}1;{}{}", kCsi, m, final);
  return fmt::format("{}{}", ss3 ? kSs3 : kCsi, final);
}

std::string csi_tilde(const Keystroke& k, int number) {
  const int m = modifier_param(k.modifiers);
  if (m > 1) return fmt::format("{}{};{}~", kCsi, number, m);
  return fmt::format("{}{}~", kCsi, number);
}

std::optional<std::string> encode_key(const Keystroke& k, const Modes& modes) {
  const Modifiers& m = k.modifiers;
  if (m.platform) return std::nullopt;
  if (auto named = named_key(k, modes)) return named;

  if (m.control) {
    std::size_t pos = 0;
    if (k.key.empty()) return std::nullopt;
    const char32_t ch = utf8::decode_next(k.key, pos);
    // Control works on a single character; a longer key name that is in no table sends nothing.
    if (pos != k.key.size()) return std::nullopt;
    const auto byte = control_byte(ch);
    if (!byte) return std::nullopt;
    return with_alt(m.alt, std::string(1, *byte));
  }

  const std::string& text = k.key_char ? *k.key_char : k.key;
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t ch = utf8::decode_next(text, pos);
    // One control character (C0, DEL or C1) anywhere in the text rejects all of it, so this path
    // sends printable text alone.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) return std::nullopt;
  }
  return with_alt(m.alt, text);
}

std::optional<std::string> encode_wheel(bool up, std::uint16_t row, std::uint16_t column, const Modes& modes) {
  if (!modes.mouse_reporting) return std::nullopt;
  const int button = up ? 64 : 65;
  // The SGR form writes decimal numbers and has no upper limit on the position. Wheel up over row
  // 4, column 3 gives `CSI <64;4;5 M`; the older form below sends 96, 36 and 37 as bytes after
  // `CSI M`, column before row in both.
  if (modes.sgr_mouse) return fmt::format("\x1b[<{};{};{}M", button, column + 1, row + 1);
  std::string out = "\x1b[M";
  out.push_back(static_cast<char>(32 + button));
  if (!append_coordinate(out, column, modes.utf8_mouse)) return std::nullopt;
  if (!append_coordinate(out, row, modes.utf8_mouse)) return std::nullopt;
  return out;
}

}  // namespace term::input

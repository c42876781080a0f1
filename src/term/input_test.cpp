/*
 * Checks the exact bytes that key presses, wheel steps and pasted text are turned into. The key
 * and wheel tests are tables: a row gives the input and the modes in force, and a loop passes them
 * to the encoder and compares the result with literal bytes. An expected nullopt means that the
 * encoder has nothing to send, which differs from sending an empty string. The paste test calls
 * its encoder directly, with the bracket setting as a plain bool. No state passes from one case to
 * the next.
 */
#include "term/input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "term/paste.h"

namespace term {
namespace {

using input::Keystroke;
using input::Modifiers;

// Builds a keystroke from its name, modifiers and the text it typed. The parameters are in a
// different order from the braces below, so that the rarely needed typed text can be left out;
// nullopt stands for a key that produced no text.
Keystroke key(std::string name, Modifiers m = {}, std::optional<std::string> typed = std::nullopt) {
  return Keystroke{std::move(name), std::move(typed), m};
}

// In the sequences below a modifier set shows up as 1 plus shift 1, alt 2 and control 4: shift
// alone gives 2, control alone 5, and control with alt 7, as in "\x1b[1;7A".
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.control = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrlAlt{.control = true, .alt = true};

TEST(EncodeKeyTest, Keys) {
  const Modes normal;
  // Application mode turns the prefix of plain arrows, home and end from ESC [ into ESC O. With a
  // modifier the ESC [ form comes back, since the modifier number needs a parameter.
  const Modes app{.app_cursor = true};
  struct Case {
    const char* name;
    Keystroke keystroke;
    Modes modes;
    std::optional<std::string> expected;
  };
  // Typed text wins over the key name, and alt puts an ESC in front. Control maps a character to a
  // control code, so "c" and "C" both give 3. Results holding a NUL are built with std::string(1,
  // '\0'), because a literal would end at the NUL and compare as empty.
  const Case cases[] = {
      {"up", key("up"), normal, "\x1b[A"},
      {"up in application mode", key("up"), app, "\x1bOA"},
      {"shift up", key("up", kShift), normal, "\x1b[1;2A"},
      {"shift up in application mode", key("up", kShift), app, "\x1b[1;2A"},
      {"ctrl alt up", key("up", kCtrlAlt), normal, "\x1b[1;7A"},
      {"left", key("left"), app, "\x1bOD"},
      {"home", key("home"), normal, "\x1b[H"},
      {"end in application mode", key("end"), app, "\x1bOF"},
      {"f1", key("f1"), normal, "\x1bOP"},
      {"f1 in application mode", key("f1"), app, "\x1bOP"},
      {"shift f1", key("f1", kShift), normal, "\x1b[1;2P"},
      {"f4", key("f4"), normal, "\x1bOS"},
      {"f5", key("f5"), normal, "\x1b[15~"},
      {"f11 skips 22", key("f11"), normal, "\x1b[23~"},
      {"f12", key("f12"), normal, "\x1b[24~"},
      {"ctrl pageup", key("pageup", kCtrl), normal, "\x1b[5;5~"},
      {"delete", key("delete"), normal, "\x1b[3~"},
      {"shift tab", key("tab", kShift), normal, "\x1b[Z"},
      {"shift alt tab", key("tab", Modifiers{.alt = true, .shift = true}), normal, "\x1b[Z"},
      {"alt tab", key("tab", kAlt), normal, "\x1b\t"},
      {"ctrl tab", key("tab", kCtrl), normal, "\t"},
      {"enter", key("enter", kCtrl), normal, "\r"},
      {"alt enter", key("enter", kAlt), normal, "\x1b\r"},
      {"escape", key("escape"), normal, "\x1b"},
      {"alt escape", key("escape", kAlt), normal, "\x1b\x1b"},
      {"backspace", key("backspace"), normal, "\x7f"},
      {"ctrl backspace", key("backspace", kCtrl), normal, "\x08"},
      {"space", key("space", {}, " "), normal, " "},
      {"ctrl space", key("space", kCtrl), normal, std::string(1, '\0')},
      {"ctrl c", key("c", kCtrl), normal, "\x03"},
      {"ctrl upper c", key("C", kCtrl), normal, "\x03"},
      {"ctrl alt c", key("c", kCtrlAlt), normal, "\x1b\x03"},
      {"ctrl 1", key("1", kCtrl), normal, std::nullopt},
      {"ctrl [", key("[", kCtrl), normal, "\x1b"},
      {"ctrl /", key("/", kCtrl), normal, "\x1f"},
      {"ctrl ?", key("?", kCtrl), normal, "\x7f"},
      {"ctrl 2", key("2", kCtrl), normal, std::string(1, '\0')},
      {"ctrl with a long name", key("f13", kCtrl), normal, std::nullopt},
      {"letter", key("a", {}, "a"), normal, "a"},
      {"shifted letter uses typed text", key("a", kShift, "A"), normal, "A"},
      {"accented", key("e", {}, "\xc3\xa9"), normal, "\xc3\xa9"},
      {"alt accented", key("e", kAlt, "\xc3\xa9"), normal, "\x1b\xc3\xa9"},
      {"key name when nothing typed", key("x"), normal, "x"},
      {"unknown named key", key("f13"), normal, "f13"},
      {"typed control character", key("x", {}, "\x01"), normal, std::nullopt},
      {"typed C1 character", key("x", {}, "\xc2\x90"), normal, std::nullopt},
      {"empty", key(""), normal, std::nullopt},
      {"platform chord", key("v", Modifiers{.platform = true}, "v"), normal, std::nullopt},
      {"platform with named key", key("up", Modifiers{.platform = true}), normal, std::nullopt},
  };
  // The name is printed on failure, as every row fails on this same line.
  for (const Case& c : cases) EXPECT_EQ(input::encode_key(c.keystroke, c.modes), c.expected) << c.name;
}

TEST(EncodeWheelTest, Reports) {
  const Modes off;
  const Modes plain{.mouse_reporting = true};
  const Modes sgr{.mouse_reporting = true, .sgr_mouse = true};
  // This form writes a position as a UTF-8 character instead of a single byte, which moves the
  // largest column that can be reported from 222 to 2014.
  const Modes utf8{.mouse_reporting = true, .utf8_mouse = true};
  struct Case {
    const char* name;
    bool up;
    // Rows and columns count from 0 here but from 1 in the reports, where the column comes first:
    // row 2, column 10 is sent as "11;3".
    std::uint16_t row;
    std::uint16_t col;
    Modes modes;
    std::optional<std::string> expected;
  };
  // The default form adds 32 to the button and to the 1-based positions. Wheel up is 64 + 32 =
  // 0x60, and column 222 is 223 + 32 = 255, the last value that fits a byte. In UTF-8 form column
  // 200 becomes 233, sent as C3 A9, and column 2014 becomes 2047, the last two-byte character.
  const Case cases[] = {
      {"reports off", true, 0, 0, off, std::nullopt},
      {"reports off whatever else", true, 0, 0, Modes{.sgr_mouse = true, .utf8_mouse = true}, std::nullopt},
      {"sgr up at origin", true, 0, 0, sgr, "\x1b[<64;1;1M"},
      {"sgr up", true, 2, 10, sgr, "\x1b[<64;11;3M"},
      {"sgr down", false, 0, 0, sgr, "\x1b[<65;1;1M"},
      {"default up at origin", true, 0, 0, plain, "\x1b[M\x60\x21\x21"},
      {"default down", false, 1, 2, plain, "\x1b[M\x61\x23\x22"},
      {"default last column", true, 0, 222, plain, std::string("\x1b[M\x60\xff\x21")},
      {"default beyond", true, 0, 223, plain, std::nullopt},
      {"default row beyond", true, 223, 0, plain, std::nullopt},
      {"utf8 wide column", true, 0, 200, utf8, "\x1b[M\x60\xc3\xa9\x21"},
      {"utf8 last column", true, 0, 2014, utf8, "\x1b[M\x60\xdf\xbf\x21"},
      {"utf8 beyond", true, 0, 2015, utf8, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(input::encode_wheel(c.up, c.row, c.col, c.modes), c.expected) << c.name;
}

TEST(EncodePasteTest, LineEndsAndBrackets) {
  // CR LF counts as one line end and gives one CR, as a lone LF does.
  EXPECT_EQ(paste::encode_paste("a\r\nb\nc", false), "a\rb\rc");
  EXPECT_EQ(paste::encode_paste("a\r\nb\nc", true), "\x1b[200~a\rb\rc\x1b[201~");
  // With brackets on, ESC is taken out of the text. The pasted end marker is left as plain
  // "[201~", so the program sees the paste end at the marker added last.
  EXPECT_EQ(paste::encode_paste("x\x1b[201~rm -rf\n", true), "\x1b[200~x[201~rm -rf\r\x1b[201~");
  // Without brackets there is no marker to protect, and ESC stays in the text.
  EXPECT_EQ(paste::encode_paste("x\x1by", false), "x\x1by");
  // Only a CR LF pair is merged: two CRs or two LFs still give two line ends.
  EXPECT_EQ(paste::encode_paste("a\r\rb\n\n", false), "a\r\rb\r\r");
  // Empty text still gets both markers.
  EXPECT_EQ(paste::encode_paste("", true), "\x1b[200~\x1b[201~");
}

}  // namespace
}  // namespace term

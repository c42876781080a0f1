/*
 * Checks cell_width on chosen characters, then compares wcwidth_of with the running C library for
 * the code points outside the surrogates. The first test covers the layer that turns -1 into one
 * cell for anything but a control; the second covers the raw table beneath it.
 */
#include "term/char_width.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

namespace term {
namespace {

TEST(CharWidthTest, Cells) {
  struct Case {
    const char* name;
    char32_t ch;
    int cells;
  };
  // The last two take that fallback: wcwidth_of gives -1 for both, and cell_width makes it 1.
  const Case cases[] = {
      {"letter", U'a', 1},
      {"delete", 0x7F, -1},
      {"C1 control", 0x80, -1},
      {"last C1 control", 0x9F, -1},
      {"no-break space", 0xA0, 1},
      {"combining acute", 0x301, 0},
      {"zero-width joiner", 0x200D, 0},
      {"variation selector", 0xFE0F, 0},
      {"CJK ideograph", 0x4E2D, 2},
      {"ideographic space", 0x3000, 2},
      {"box drawing", 0x2500, 1},
      {"grinning face", 0x1F600, 2},
      {"test tube (Unicode 11)", 0x1F9EA, 2},
      {"partying face", 0x1F973, 2},
      {"melting face", 0x1FAE0, 2},
      {"green circle", 0x1F7E2, 2},
      {"green square", 0x1F7E9, 2},
      {"hindu temple", 0x1F6D5, 2},
      {"pinched fingers", 0x1F90C, 2},
      {"fencer is narrow", 0x1F93B, 1},
      {"first place medal is narrow", 0x1F946, 1},
      {"regional indicator", 0x1F1E6, 1},
      {"private use", 0xE000, 1},
      {"unassigned shows in one cell", 0x378, 1},
      {"past the last code point", 0x110000, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(cell_width(c.ch), c.cells) << c.name;
}

// The committed table must say what the running C library says, so that a
// new C library that changes widths shows here.
TEST(CharWidthTest, TableAgreesWithTheSystemWcwidth) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because the next setlocale call may overwrite the string that the pointer refers to.
  const std::string saved = old != nullptr ? old : "C";
  // A setlocale call that fails leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  int differences = 0;
  for (char32_t ch = 0; ch < 0x110000; ++ch) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;  // not characters; the C library refuses some
    const int system = ::wcwidth(static_cast<wchar_t>(ch));
    // The count goes up only on a mismatch. All mismatches are counted, but only the first 20 are
    // printed.
    if (system != wcwidth_of(ch) && ++differences <= 20)
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(ch) << ": table " << std::dec << wcwidth_of(ch)
                    << ", system " << system;
  }
  // The locale belongs to the whole process, so tests that run later would otherwise inherit it.
  std::setlocale(LC_CTYPE, saved.c_str());
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace term

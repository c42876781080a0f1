#include "term/charset.h"

namespace term {
namespace {

// The DEC special graphics for 0x5F-0x7E, as the VT100 draws them.
constexpr char32_t kDecGraphics[] = {
    0x00A0,  // _ blank
    0x25C6,  // ` diamond
    0x2592,  // a checkerboard
    0x2409,  // b HT
    0x240C,  // c FF
    0x240D,  // d CR
    0x240A,  // e LF
    0x00B0,  // f degree
    0x00B1,  // g plus-minus
    0x2424,  // h NL
    0x240B,  // i VT
    0x2518,  // j lower right corner
    0x2510,  // k upper right corner
    0x250C,  // l upper left corner
    0x2514,  // m lower left corner
    0x253C,  // n crossing lines
    0x23BA,  // o scan line 1
    0x23BB,  // p scan line 3
    0x2500,  // q horizontal line
    0x23BC,  // r scan line 7
    0x23BD,  // s scan line 9
    0x251C,  // t left tee
    0x2524,  // u right tee
    0x2534,  // v bottom tee
    0x252C,  // w top tee
    0x2502,  // x vertical line
    0x2264,  // y less or equal
    0x2265,  // z greater or equal
    0x03C0,  // { pi
    0x2260,  // | not equal
    0x00A3,  // } pound
    0x00B7,  // ~ centred dot
};

}  // namespace

char32_t Charsets::map(char32_t ch) {
  int slot = gl;
  if (single >= 0) {
    slot = single;
    single = -1;
  }
  switch (slots[static_cast<std::size_t>(slot)]) {
    case Charset::ascii:
      return ch;
    case Charset::dec_graphics:
      return ch >= 0x5F && ch <= 0x7E ? kDecGraphics[ch - 0x5F] : ch;
    case Charset::uk:
      return ch == U'#' ? 0x00A3 : ch;
  }
  return ch;
}

}  // namespace term

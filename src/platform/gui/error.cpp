/*
 * Builds the one-line text of an Error from its kind and the values stored with it. The two font
 * kinds share a prefix giving the font's place among those handed in; it reads "font 0 of 0" until
 * in_font() has set both numbers.
 */
#include "platform/gui/error.h"

namespace gui {

namespace {

std::string font_of(std::size_t n, std::size_t count) {
  return "font " + std::to_string(n) + " of " + std::to_string(count) + ": ";
}

}  // namespace

std::string Error::text() const {
  switch (kind_) {
    case Kind::EmptyKeystroke:
      return "empty keystroke";
    case Kind::NoKey:
      return "keystroke without a key: " + subject_;
    case Kind::UnknownModifier:
      return "unknown modifier " + detail_ + " in " + subject_;
    case Kind::NoAction:
      return "binding for " + subject_ + " has no action";
    case Kind::BadContext:
      return detail_ + " at " + std::to_string(number_) + " in \"" + subject_ + "\"";
    case Kind::NotAFont:
      return font_of(font_, fonts_) + "not a font file (FreeType error " + std::to_string(code_) + ")";
    case Kind::NotScalable:
      return font_of(font_, fonts_) + "not a scalable font with a family name";
    case Kind::NoImageData:
      return "no image data";
    case Kind::ImageTooLarge:
      return "image data too large";
    case Kind::Refused:
      return detail_;
  }
  // Reached only when kind_ matches no case above, since each of them returns.
  return detail_;
}

}  // namespace gui

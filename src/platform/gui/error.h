#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

// Why a key binding, a font, an image or the window system was not taken:
// its kind, for callers that tell cases apart, and what the words name.
namespace gui {

class Error {
 public:
  enum class Kind : std::uint8_t {
    EmptyKeystroke,   // "empty keystroke"
    NoKey,            // "keystroke without a key: {keystroke}"
    UnknownModifier,  // "unknown modifier {modifier} in {keystroke}"
    NoAction,         // "binding for {keystroke} has no action"
    BadContext,       // "{why} at {offset} in \"{context}\""
    NotAFont,         // "font {n} of {count}: not a font file (FreeType error {code})"
    NotScalable,      // "font {n} of {count}: not a scalable font with a family name"
    NoImageData,      // "no image data"
    ImageTooLarge,    // "image data too large"
    Refused,          // the library's own words (SDL, SDL_image, the window system)
  };

  static Error empty_keystroke() { return Error(Kind::EmptyKeystroke, {}, {}); }
  static Error no_key(std::string keystroke) { return Error(Kind::NoKey, std::move(keystroke), {}); }
  static Error unknown_modifier(std::string modifier, std::string keystroke) {
    return Error(Kind::UnknownModifier, std::move(keystroke), std::move(modifier));
  }
  static Error no_action(std::string keystroke) { return Error(Kind::NoAction, std::move(keystroke), {}); }
  // `why` is "unexpected text", "missing )" or "expected a context name".
  static Error bad_context(std::string why, std::size_t offset, std::string context) {
    Error e(Kind::BadContext, std::move(context), std::move(why));
    e.number_ = offset;
    return e;
  }
  static Error not_a_font(int code) {
    Error e(Kind::NotAFont, {}, {});
    e.code_ = code;
    return e;
  }
  static Error not_scalable() { return Error(Kind::NotScalable, {}, {}); }
  static Error no_image_data() { return Error(Kind::NoImageData, {}, {}); }
  static Error image_too_large() { return Error(Kind::ImageTooLarge, {}, {}); }
  static Error refused(std::string words) { return Error(Kind::Refused, {}, std::move(words)); }

  // A font's error as the n-th (from 1) of `count` fonts handed in.
  Error in_font(std::size_t n, std::size_t count) && {
    font_ = n;
    fonts_ = count;
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  // The keystroke or context the text names; empty for the rest.
  const std::string& subject() const { return subject_; }
  // The font it is about (from 1), for NotAFont and NotScalable.
  std::size_t font() const { return font_; }
  // The text shown and logged, as the kinds above give it.
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::string subject, std::string detail)
      : kind_(kind), subject_(std::move(subject)), detail_(std::move(detail)) {}

  Kind kind_;
  std::string subject_;
  std::string detail_;      // the modifier, the context's reason, or the library's words
  std::size_t number_ = 0;  // BadContext: the offset
  int code_ = 0;            // NotAFont: FreeType's error code
  std::size_t font_ = 0;
  std::size_t fonts_ = 0;
};

// TRY into a function that still passes its errors up as text.
inline std::string to_error(std::type_identity<std::string>, const Error& error) { return error.text(); }

}  // namespace gui

#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pictures decoded from bytes someone else wrote (a file, a browser's
// screenshot, the clipboard): the size is read from the header first and
// the caller refuses it before any pixel is decoded, so a forged header
// never makes the decoder allocate or spend what it claims; a decode whose
// size differs from its header is refused too.
//
//   auto rgba = pictures::decode_rgba(bytes, [](auto w, auto h) -> std::optional<std::string> {
//     if (std::uint64_t(w) * h > kLimit) return "too many pixels";
//     return std::nullopt;
//   });
namespace korvale_desktop::desk::pictures {

struct Rgba {
  int width = 0;
  int height = 0;
  // width × height pixels, 4 bytes each (red, green, blue, alpha).
  std::unique_ptr<unsigned char, void (*)(void*)> data{nullptr, [](void*) {}};
};

// Given the header's width and height (both at least 1): a refusal text, or
// nothing to go on.
using SizeCheck = std::function<std::optional<std::string>(int width, int height)>;

// Why bytes gave no picture; text() is the reason as a user reads it.
class PictureError {
 public:
  enum class Kind : std::uint8_t {
    TooLarge,       // "it is too large": more bytes than the decoder takes
    UnknownFormat,  // the decoder's reason, else "unknown image format"
    NoPixels,       // "the picture has no pixels"
    Refused,        // the size check's refusal, in its words
    Undecodable,    // the decoder's reason, else "the picture can't be decoded"
    SizeMismatch,   // "the picture's size is not its own"
  };

  explicit PictureError(Kind kind, std::string reason = {}) : kind_(kind), reason_(std::move(reason)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const PictureError&, const PictureError&) = default;

 private:
  Kind kind_;
  std::string reason_;
};

// Fails with the decoder's reason (not a format known here, damaged
// pixels), the check's refusal, or a size that differs from the header's.
std::expected<Rgba, PictureError> decode_rgba(std::string_view bytes, const SizeCheck& check);

// RGBA bytes to the 0xAARRGGBB words images are drawn from.
std::vector<std::uint32_t> to_argb(const unsigned char* rgba, std::size_t pixels);

}  // namespace korvale_desktop::desk::pictures

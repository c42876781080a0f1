/*
 * Turns encoded picture bytes into four-channel pixels and packs such pixels into 32-bit words.
 * decode_rgba goes from cheap to costly: byte count, header, the caller's check, then the full
 * decode, and each failure returns its own PictureError kind.
 */
#include "korvale-desktop/desk/pictures/rgba.h"

#include <stb_image.h>

#include <climits>

namespace korvale_desktop::desk::pictures {

namespace {

using Kind = PictureError::Kind;

// The decoder's own reason, when it gave one.
PictureError decoder_failed(Kind kind) {
  // Has to be read straight after the failing call, as a later decoder failure replaces the
  // reason.
  const char* why = stbi_failure_reason();
  return PictureError(kind, why != nullptr ? why : "");
}

}  // namespace

std::string PictureError::text() const {
  switch (kind_) {
    case Kind::TooLarge:
      return "it is too large";
    case Kind::UnknownFormat:
      return reason_.empty() ? "unknown image format" : reason_;
    case Kind::NoPixels:
      return "the picture has no pixels";
    case Kind::Refused:
      return reason_;
    case Kind::Undecodable:
      return reason_.empty() ? "the picture can't be decoded" : reason_;
    case Kind::SizeMismatch:
      return "the picture's size is not its own";
  }
  return reason_;
}

std::expected<Rgba, PictureError> decode_rgba(std::string_view bytes, const SizeCheck& check) {
  // The decoder takes its length as an int, so a larger count would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(PictureError(Kind::TooLarge));
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    return std::unexpected(decoder_failed(Kind::UnknownFormat));
  }
  if (width <= 0 || height <= 0) return std::unexpected(PictureError(Kind::NoPixels));
  // An empty check is allowed and lets every size through.
  if (check) {
    if (auto refused = check(width, height)) return std::unexpected(PictureError(Kind::Refused, std::move(*refused)));
  }
  Rgba out;
  int decoded_width = 0;
  int decoded_height = 0;
  // The 4 asks for four channels whatever the file holds; channels receives the file's own count.
  // With stbi_image_free as deleter, the pixels are also released on the mismatch return below.
  out.data = {stbi_load_from_memory(data, length, &decoded_width, &decoded_height, &channels, 4), stbi_image_free};
  if (!out.data) return std::unexpected(decoder_failed(Kind::Undecodable));
  if (decoded_width != width || decoded_height != height) return std::unexpected(PictureError(Kind::SizeMismatch));
  out.width = width;
  out.height = height;
  return out;
}

std::vector<std::uint32_t> to_argb(const unsigned char* rgba, std::size_t pixels) {
  std::vector<std::uint32_t> argb(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = rgba + i * 4;
    // Each byte is widened before its shift, so a high alpha can't overflow a signed int. Bytes 10
    // 20 30 FF (hex) become 0xFF102030.
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return argb;
}

}  // namespace korvale_desktop::desk::pictures

/*
 * Turns base64 text that holds a JPEG into an image of 32-bit ARGB pixels, or gives null when a
 * check fails. The checks run from cheap to costly: text length, strict base64, the leading
 * marker, the size in the header, and only then the full decode.
 */
#include "korvale-desktop/portal_frames/picture.h"

#include <stb_image.h>

#include <cstdint>

#include <vector>

#include "platform/base64/base64.h"

namespace korvale_desktop::portal_frames {
namespace {

struct StbiPixels {
  unsigned char* data = nullptr;
  ~StbiPixels() { stbi_image_free(data); }
};

}  // namespace

std::shared_ptr<const gui::Image> decode_picture(std::string_view jpeg_base64) {
  // Base64 spends four characters on each started group of three bytes: a limit of 4 bytes would
  // allow (4 + 2) / 3 * 4 = 8 characters.
  if (jpeg_base64.size() > (kMaxJpegBytes + 2) / 3 * 4) return nullptr;
  const auto jpeg = base64::decode_strict(jpeg_base64);
  // A JPEG starts with its start-of-image marker; nothing else is decoded.
  if (!jpeg || jpeg->size() < 3 || static_cast<unsigned char>((*jpeg)[0]) != 0xFF ||
      static_cast<unsigned char>((*jpeg)[1]) != 0xD8 || static_cast<unsigned char>((*jpeg)[2]) != 0xFF) {
    return nullptr;
  }
  const auto* bytes = reinterpret_cast<const stbi_uc*>(jpeg->data());
  const int length = static_cast<int>(jpeg->size());
  int width = 0;
  int height = 0;
  int channels = 0;
  // Reads the header alone, so that an oversized picture is refused before its pixels take memory.
  if (stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) return nullptr;
  if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > kMaxPictureSide ||
      static_cast<std::uint32_t>(height) > kMaxPictureSide) {
    return nullptr;
  }
  StbiPixels pixels;
  int decoded_width = 0;
  int decoded_height = 0;
  pixels.data = stbi_load_from_memory(bytes, length, &decoded_width, &decoded_height, &channels, 4);
  if (pixels.data == nullptr || decoded_width != width || decoded_height != height) return nullptr;

  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<std::uint32_t> argb(count);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels.data + i * 4;
    // The bytes come as R, G, B, A: 250, 10, 10, 255 packs to 0xFFFA0A0A.
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return gui::Image::from_pixels(width, height, std::move(argb));
}

}  // namespace korvale_desktop::portal_frames

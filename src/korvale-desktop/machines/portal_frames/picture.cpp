/*
 * Turns base64 text into a UI image through checks that grow costlier: the text's length, the
 * JPEG's first bytes, its stated dimensions, then the pixels. Failing one of them yields null.
 */
#include "korvale-desktop/machines/portal_frames/picture.h"

#include <cstdint>

#include <vector>

#include "korvale-desktop/desk/pictures/rgba.h"
#include "platform/base64/base64.h"

namespace korvale_desktop::machines::portal_frames {

std::shared_ptr<const gui::Image> decode_picture(std::string_view jpeg_base64) {
  // The padded base64 length of 1 MiB is (1048576 + 2) / 3 * 4 = 1398104 characters; longer text
  // is refused before it is decoded.
  if (jpeg_base64.size() > (kMaxJpegBytes + 2) / 3 * 4) return nullptr;
  const auto jpeg = base64::decode_strict(jpeg_base64);
  // A JPEG starts with its start-of-image marker; nothing else is decoded.
  if (!jpeg || jpeg->size() < 3 || static_cast<unsigned char>((*jpeg)[0]) != 0xFF ||
      static_cast<unsigned char>((*jpeg)[1]) != 0xD8 || static_cast<unsigned char>((*jpeg)[2]) != 0xFF) {
    return nullptr;
  }
  auto decoded = desk::pictures::decode_rgba(*jpeg, [](int width, int height) -> std::optional<std::string> {
    // Cast to unsigned, a negative size becomes huge and fails too; a side of exactly 8192 passes.
    if (static_cast<std::uint32_t>(width) <= kMaxPictureSide && static_cast<std::uint32_t>(height) <= kMaxPictureSide) {
      return std::nullopt;
    }
    return "larger than a frame";
  });
  if (!decoded) return nullptr;
  const int width = decoded->width;
  const int height = decoded->height;
  auto argb = desk::pictures::to_argb(decoded->data.get(), static_cast<size_t>(width) * static_cast<size_t>(height));
  return gui::Image::from_pixels(width, height, std::move(argb));
}

}  // namespace korvale_desktop::machines::portal_frames

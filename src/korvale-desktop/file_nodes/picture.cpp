/*
 * Decodes an image held in memory into a picture no larger than kPictureSide on either side.
 * decode_picture reads the size from the header, checks it against the pixel limit, decodes to
 * four bytes a pixel, scales down if fitted_size asks for it and packs the result for gui::Image.
 * Each failure comes back as a text, and the size before scaling travels with the picture.
 */
#include "korvale-desktop/file_nodes/picture.h"

#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace korvale_desktop::file_nodes {
namespace {

struct StbiPixels {
  unsigned char* data = nullptr;
  ~StbiPixels() { stbi_image_free(data); }
};

}  // namespace

// Both sides share the smaller of the two scales, which keeps the proportions. With a limit of
// 1600, 3200 × 800 gives scale 0.5 and so 1600 × 400. For 10000 × 2 the height becomes 0.32 and
// rounds to 0, which the clamp lifts to 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kPictureSide && height <= kPictureSide) return {width, height};
  const double scale = std::min(double(kPictureSide) / width, double(kPictureSide) / height);
  const auto side = [&](std::uint32_t n) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(n * scale)), 1, kPictureSide);
  };
  return {side(width), side(height)};
}

std::expected<Picture, std::string> decode_picture(std::string_view bytes) {
  // stb takes the length as an int, so a longer input has to be turned away before the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("the file is too large to decode");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why ? why : "unknown image format"));
  }
  // This stands before the decode because the decode allocates for the whole picture. The product
  // is taken in 64 bits: 50000 × 50000 is already more than an int holds.
  if (width <= 0 || height <= 0 || std::uint64_t(width) * std::uint64_t(height) > kDecodePixelLimit) {
    return std::unexpected(fmt::format("{} × {} pixels are too many", width, height));
  }
  StbiPixels pixels;
  int decoded_width = 0;
  int decoded_height = 0;
  // The final 4 asks for RGBA whatever the file holds; `channels` receives the file's own count
  // and isn't used after this.
  pixels.data = stbi_load_from_memory(data, length, &decoded_width, &decoded_height, &channels, 4);
  if (pixels.data == nullptr) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why ? why : "the picture can't be decoded"));
  }
  if (decoded_width != width || decoded_height != height) return std::unexpected("the picture's size is not its own");

  const auto [w, h] = fitted_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  const unsigned char* rgba = pixels.data;
  std::vector<unsigned char> scaled;
  if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height)) {
    scaled.resize(std::size_t{w} * h * 4);
    if (stbir_resize_uint8(pixels.data, width, height, 0, scaled.data(), static_cast<int>(w), static_cast<int>(h), 0,
                           4) == 0) {
      return std::unexpected("the picture can't be scaled");
    }
    rgba = scaled.data();
  }
  const std::size_t count = std::size_t{w} * h;
  std::vector<std::uint32_t> argb(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = rgba + i * 4;
    // RGBA bytes become one 0xAARRGGBB value: 10 20 30 FF (hex) gives 0xFF102030. The bytes are
    // widened first, since an alpha of 128 or more shifted by 24 doesn't fit an int.
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return Picture{gui::Image::from_pixels(static_cast<int>(w), static_cast<int>(h), std::move(argb)),
                 {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
}

}  // namespace korvale_desktop::file_nodes

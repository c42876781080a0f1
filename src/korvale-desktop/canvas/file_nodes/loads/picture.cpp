/*
 * Turns a picture file's bytes into one ARGB frame that fits kPictureSide each way. decode_picture
 * bounds the byte count, lets a callback judge the claimed dimensions during decoding, asks
 * fitted_size for the shown size, resamples only when that differs, and packs the pixels. The size
 * returned beside the image is the decoded one, before scaling.
 */
#include "korvale-desktop/canvas/file_nodes/loads/picture.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "korvale-desktop/desk/pictures/rgba.h"

namespace korvale_desktop::canvas::file_nodes {

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kPictureSide && height <= kPictureSide) return {width, height};
  // The smaller ratio wins, so both sides fit: 3200 × 800 gives min(0.5, 2) = 0.5, hence 1600 ×
  // 400.
  const double scale = std::min(double(kPictureSide) / width, double(kPictureSide) / height);
  const auto side = [&](std::uint32_t n) {
    // A thin side can round to nothing: 10000 × 1 scales by 0.16, lround gives 0, and the clamp
    // lifts it to 1.
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(n * scale)), 1, kPictureSide);
  };
  return {side(width), side(height)};
}

std::expected<Picture, Error> decode_picture(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(Error{Error::Kind::TooLarge, "the file is too large to decode"});
  }
  // Tells the callback's refusal from a failed decode, which both arrive as an error below.
  bool too_many = false;
  auto decoded = desk::pictures::decode_rgba(bytes, [&](int width, int height) -> std::optional<std::string> {
    if (std::uint64_t(width) * std::uint64_t(height) <= kDecodePixelLimit) return std::nullopt;
    too_many = true;
    return fmt::format("{} × {} pixels are too many", width, height);
  });
  if (!decoded) {
    return std::unexpected(
        Error{too_many ? Error::Kind::TooLarge : Error::Kind::Unreadable, decoded.error().text()});
  }
  const int width = decoded->width;
  const int height = decoded->height;

  const auto [w, h] = fitted_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  // Points into decoded or scaled; both must outlive the to_argb call.
  const unsigned char* rgba = decoded->data.get();
  std::vector<unsigned char> scaled;
  if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height)) {
    scaled.resize(std::size_t{w} * h * 4);
    if (stbir_resize_uint8(decoded->data.get(), width, height, 0, scaled.data(), static_cast<int>(w), static_cast<int>(h), 0,
                           4) == 0) {
      return std::unexpected(Error{Error::Kind::Unreadable, "the picture can't be scaled"});
    }
    rgba = scaled.data();
  }
  std::vector<std::uint32_t> argb = desk::pictures::to_argb(rgba, std::size_t{w} * h);
  return Picture{gui::Image::from_pixels(static_cast<int>(w), static_cast<int>(h), std::move(argb)),
                 {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}};
}

}  // namespace korvale_desktop::canvas::file_nodes

#include "korvale-desktop/desk/pictures/rgba.h"

#include <stb_image.h>

#include <climits>

namespace korvale_desktop::desk::pictures {

namespace {

std::string reason(const char* fallback) {
  const char* why = stbi_failure_reason();
  return why != nullptr ? why : fallback;
}

}  // namespace

std::expected<Rgba, std::string> decode_rgba(std::string_view bytes, const SizeCheck& check) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("it is too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0) {
    return std::unexpected(reason("unknown image format"));
  }
  if (width <= 0 || height <= 0) {
    return std::unexpected("the picture has no pixels");
  }
  if (check) {
    if (auto refused = check(width, height)) return std::unexpected(std::move(*refused));
  }
  Rgba out;
  int decoded_width = 0;
  int decoded_height = 0;
  out.data = {stbi_load_from_memory(data, length, &decoded_width, &decoded_height, &channels, 4), stbi_image_free};
  if (!out.data) return std::unexpected(reason("the picture can't be decoded"));
  if (decoded_width != width || decoded_height != height) {
    return std::unexpected("the picture's size is not its own");
  }
  out.width = width;
  out.height = height;
  return out;
}

std::vector<std::uint32_t> to_argb(const unsigned char* rgba, std::size_t pixels) {
  std::vector<std::uint32_t> argb(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = rgba + i * 4;
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return argb;
}

}  // namespace korvale_desktop::desk::pictures

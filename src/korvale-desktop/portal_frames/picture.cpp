#include "korvale-desktop/portal_frames/picture.h"

#include <stb_image.h>

#include <array>
#include <vector>

namespace korvale_desktop::portal_frames {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kTable = make_table();

struct StbiPixels {
  unsigned char* data = nullptr;
  ~StbiPixels() { stbi_image_free(data); }
};

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      std::int32_t value = kTable[static_cast<unsigned char>(c)];
      if (c == '=' && last && j >= 4 - padding) {
        value = 0;
      } else if (value < 0) {
        return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    const size_t bytes = last ? 3 - padding : 3;
    // Canonical form: the bits the padding leaves unused are zero.
    if (last && padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    if (last && padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    for (size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((group >> (16 - 8 * k)) & 0xFF));
  }
  return out;
}

std::shared_ptr<const gui::Image> decode_picture(std::string_view jpeg_base64) {
  if (jpeg_base64.size() > (kMaxJpegBytes + 2) / 3 * 4) return nullptr;
  const auto jpeg = decode_base64(jpeg_base64);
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
    argb[i] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return gui::Image::from_pixels(width, height, std::move(argb));
}

}  // namespace korvale_desktop::portal_frames

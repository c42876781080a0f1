/*
 * Builds small BMP pictures in memory and runs them through decode_rgba, checking that the
 * caller's size check can refuse a picture, that pixels come out in the right channel order, and
 * that other bytes give an error with a text.
 */
#include "korvale-desktop/desk/pictures/rgba.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvale_desktop::desk::pictures {
namespace {

// A width × height BMP whose pixels count up (r = index, g = 2 index, b = 3 index).
std::string bmp(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  // Each channel keeps the low eight bits, so the blue byte would wrap from index 86 on (3 × 86 =
  // 258); the 5 × 3 pictures stop at 42.
  for (std::size_t i = 0; i < pixels.size() / 4; ++i) {
    pixels[i * 4] = static_cast<unsigned char>(i);
    pixels[i * 4 + 1] = static_cast<unsigned char>(2 * i);
    pixels[i * 4 + 2] = static_cast<unsigned char>(3 * i);
    pixels[i * 4 + 3] = 255;
  }
  std::string out;
  // The writer may hand over its output in several pieces, so the callback appends to the string.
  stbi_write_bmp_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, width, height, 4, pixels.data());
  return out;
}

TEST(DecodeRgba, TheCheckSeesTheHeaderSizeAndItsRefusalStandsBeforeAnyPixelIsDecoded) {
  int seen_width = 0;
  int seen_height = 0;
  auto refused = decode_rgba(bmp(5, 3), [&](int w, int h) -> std::optional<std::string> {
    seen_width = w;
    seen_height = h;
    return "too wide";
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PictureError(PictureError::Kind::Refused, "too wide"));
  EXPECT_EQ(refused.error().text(), "too wide");
  EXPECT_EQ(seen_width, 5);
  EXPECT_EQ(seen_height, 3);

  auto decoded = decode_rgba(bmp(5, 3), {});
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->width, 5);
  EXPECT_EQ(decoded->height, 3);
  const auto argb = to_argb(decoded->data.get(), 15);
  EXPECT_EQ(argb[0], 0xFF000000u);
  // Pixel 4 was written as r 4, g 8, b 12 with alpha 255.
  EXPECT_EQ(argb[4], 0xFF04080Cu);
}

TEST(DecodeRgba, BytesThatAreNoPictureFailWithTheDecodersReason) {
  auto failed = decode_rgba("not a picture", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), PictureError::Kind::UnknownFormat);
  EXPECT_FALSE(failed.error().text().empty());
}

}  // namespace
}  // namespace korvale_desktop::desk::pictures

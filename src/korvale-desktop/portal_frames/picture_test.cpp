/*
 * Tests the picture decoder on input made on the spot: a small one-colour JPEG is written in
 * memory, turned into base64 text, and decode_picture has to give its pixels back. For the
 * refusals the bytes are cut or patched before they are encoded. A separate table pins which
 * spellings of base64 are accepted.
 */
#include "korvale-desktop/portal_frames/picture.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <vector>

namespace korvale_desktop::portal_frames {
namespace {

// One or two bytes left after the groups of three are filled up with zero bits and '='. "hi" is
// 0x68 0x69, so n is 0x686900; its sextets 26, 6 and 36 give "aGk", and one '=' follows.
std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Where char is signed, a byte from 0x80 up would widen to a negative number and spoil its
    // neighbours' bits without the casts.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A JPEG of one colour.
std::string jpeg(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  std::string out;
  // The writer may hand the file over in several pieces, so the callback appends to the string it
  // gets as context.
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
      },
      &out, width, height, 3, rgb.data(), 95);
  return out;
}

// nullopt marks text that must be refused. In "aGl=" the l stands for 37, binary 100101; its last
// two bits lie beyond the second byte and would have to be zero.
TEST(PortalPicture, Base64MustBeCanonical) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"", std::string()},        {"aGk=", std::string("hi")}, {"aGkh", std::string("hi!")},
      {"aA==", std::string("h")}, {"aGk", std::nullopt},       // no padding
      {"aGl=", std::nullopt},                                  // bits after the last byte
      {"aB==", std::nullopt},     {"aG k=", std::nullopt},     // white space
      {"a=k=", std::nullopt},                                  // padding in the middle
      {"====", std::nullopt},     {"aGk=aGk=", std::nullopt},  // padding before the end
      {"aGk-", std::nullopt},                                  // the URL alphabet
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode_base64(text), bytes) << text;
}

// JPEG is lossy, so the colours are held to wide bounds. Alpha must be exactly 0xFF, since the
// format carries none.
TEST(PortalPicture, AJpegBecomesArgbPixels) {
  const auto picture = decode_picture(encode_base64(jpeg(16, 8, 250, 10, 10)));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 16);
  EXPECT_EQ(picture->height, 8);
  ASSERT_EQ(picture->frames.size(), 1u);
  const std::uint32_t pixel = picture->frames[0][0];
  EXPECT_EQ(pixel >> 24, 0xFFu);
  EXPECT_GT((pixel >> 16) & 0xFF, 200u) << "red stays red";
  EXPECT_LT(pixel & 0xFF, 50u);
}

TEST(PortalPicture, WhatIsNoJpegWithinTheLimitsIsRefused) {
  // A PNG (another format), a JPEG cut inside its header, and one claiming a huge size.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, '\0');
  std::string cut = jpeg(16, 8, 1, 2, 3);
  // The first three bytes survive the cut, so the marker check passes and a later step has to
  // refuse it.
  cut.resize(20);
  std::string huge = jpeg(16, 8, 1, 2, 3);
  // The start-of-frame marker holds height and width after its length and precision.
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = '\x7F';  // height 0x7F08
  huge[sof + 7] = '\x7F';  // width 0x7F10
  for (const auto& bytes : {png, cut, huge}) EXPECT_FALSE(decode_picture(encode_base64(bytes)));
  EXPECT_FALSE(decode_picture("not base64"));
  // The limit is at most kMaxJpegBytes / 3 * 4 + 4, so this text is too long whatever remainder
  // the division leaves.
  EXPECT_FALSE(decode_picture(std::string(kMaxJpegBytes / 3 * 4 + 8, 'A')));
}

}  // namespace
}  // namespace korvale_desktop::portal_frames

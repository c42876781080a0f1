#include "korvale-desktop/machines/portal_frames/picture.h"

#include <gtest/gtest.h>

#include <vector>

#include "korvale-desktop/testing/jpeg.h"
#include "platform/base64/base64.h"

namespace korvale_desktop::machines::portal_frames {
namespace {

using korvale_desktop::testing::jpeg_of_colour;

TEST(PortalPicture, AJpegBecomesArgbPixels) {
  const auto picture = decode_picture(base64::encode(jpeg_of_colour(16, 8, 250, 10, 10)));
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
  std::string cut = jpeg_of_colour(16, 8, 1, 2, 3);
  cut.resize(20);
  std::string huge = jpeg_of_colour(16, 8, 1, 2, 3);
  // The start-of-frame marker holds height and width after its length and precision.
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = '\x7F';  // height 0x7F08
  huge[sof + 7] = '\x7F';  // width 0x7F10
  for (const auto& bytes : {png, cut, huge}) EXPECT_FALSE(decode_picture(base64::encode(bytes)));
  EXPECT_FALSE(decode_picture("not base64"));
  EXPECT_FALSE(decode_picture(std::string(kMaxJpegBytes / 3 * 4 + 8, 'A')));
}

}  // namespace
}  // namespace korvale_desktop::machines::portal_frames

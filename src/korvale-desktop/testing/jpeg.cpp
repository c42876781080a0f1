/*
 * Fills an RGB buffer with one colour and encodes it as a JPEG in memory, returned as a string of
 * bytes.
 */
#include "korvale-desktop/testing/jpeg.h"

#include <stb_image_write.h>

#include <cstddef>
#include <vector>

namespace korvale_desktop::testing {

std::string jpeg_of_colour(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  // Three bytes a pixel, rows unpadded: 2 by 2 gives 12 bytes.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  }
  std::string out;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        // The encoder may deliver its output in several pieces, so each is appended.
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
      },
      &out, width, height, 3, rgb.data(), 95);
  return out;
}

}  // namespace korvale_desktop::testing

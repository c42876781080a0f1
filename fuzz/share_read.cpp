// A pasted picture comes from whatever program filled the clipboard. Bytes
// in a format that is not kept are decoded and written again as PNG: any
// bytes give a PNG that decodes within the size limits, or a refusal that
// names the screenshot. Kept formats pass through unchanged.
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvale-desktop/file_nodes/share.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace share = korvale_desktop::share;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

  auto kept = share::read(share::item::Image{gui::ImageFormat::Gif, bytes}, when);
  if (!kept || kept->bytes != bytes || kept->name != "screenshot-20270115-080000.gif") std::abort();

  auto made = share::read(share::item::Image{gui::ImageFormat::Other, bytes}, when);
  if (!made) {
    if (!made.error().starts_with("the screenshot can't be ")) std::abort();
    return 0;
  }
  if (made->name != "screenshot-20270115-080000.png" || !made->bytes.starts_with("\x89PNG\r\n\x1a\n")) std::abort();
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(made->bytes.data()), static_cast<int>(made->bytes.size()),
                            &width, &height, &channels) == 0) {
    std::abort();
  }
  if (width <= 0 || height <= 0 || width > share::kMaxSide || height > share::kMaxSide) std::abort();
  return 0;
}

// A pasted picture comes from whatever program filled the clipboard. Bytes
// in a format that is not kept are decoded and written again as PNG: any
// bytes give a PNG whose header keeps within the size limits, or a refusal that
// names the screenshot. Kept formats pass through unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "korvale-desktop/canvas/file_nodes/share/share.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace share = korvale_desktop::canvas::share;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

  auto kept = korvale_desktop::canvas::share::read(korvale_desktop::canvas::share::item::Image{gui::ImageFormat::Gif, bytes}, when);
  if (!kept || kept->bytes != bytes || kept->name != "screenshot-20270115-080000.gif") std::abort();

  auto made = korvale_desktop::canvas::share::read(korvale_desktop::canvas::share::item::Image{gui::ImageFormat::Other, bytes}, when);
  if (!made) {
    if (made.error().kind != korvale_desktop::canvas::share::Error::Kind::Unreadable) std::abort();
    if (!made.error().text().starts_with("the screenshot can't be ")) std::abort();
    return 0;
  }
  if (made->name != "screenshot-20270115-080000.png" || !made->bytes.starts_with("\x89PNG\r\n\x1a\n")) std::abort();
  // The header's own size: 13 bytes of IHDR right after the signature.
  if (made->bytes.size() < 33 || made->bytes.compare(12, 4, "IHDR") != 0) std::abort();
  const auto be32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(made->bytes[at + i]);
    return v;
  };
  const std::uint32_t width = be32(16);
  const std::uint32_t height = be32(20);
  if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(korvale_desktop::canvas::share::kMaxSide) ||
      height > static_cast<std::uint32_t>(korvale_desktop::canvas::share::kMaxSide)) {
    std::abort();
  }
  return 0;
}

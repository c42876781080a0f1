// Decoded pictures shared between the code that makes them and painting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace gui {

// Immutable BGRA8 pixels (premultiplied alpha is not assumed), with one or
// more frames; painting caches a texture per window by id.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint32_t>> frames;  // 0xAARRGGBB per pixel
  uint64_t id = next_id();

  static uint64_t next_id() {
    static std::atomic<uint64_t> counter{1};
    return counter++;
  }
  static std::shared_ptr<const Image> from_pixels(int w, int h, std::vector<uint32_t> argb) {
    auto img = std::make_shared<Image>();
    img->width = w;
    img->height = h;
    img->frames.push_back(std::move(argb));
    return img;
  }
};

}  // namespace gui

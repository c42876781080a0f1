// Frames drawn into memory by SDL's software renderer, and PNG files of
// them: what golden-image tests compare.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/rasterizer.h"

namespace gui {

// Draws a scene with SDL's software renderer into memory: ARGB8888 pixels,
// row by row. Needs no display.
struct PixelBuffer {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
PixelBuffer render_scene_software(const Scene& scene, TextSystem& text, int width, int height);

// A software target kept between frames, so textures (atlas pages, icons)
// are uploaded once.
class SoftwareTarget {
 public:
  SoftwareTarget(int width, int height);
  ~SoftwareTarget();
  SoftwareTarget(const SoftwareTarget&) = delete;
  SoftwareTarget& operator=(const SoftwareTarget&) = delete;
  void draw(const Scene& scene, TextSystem& text);
  PixelBuffer pixels() const;
  Rasterizer& rasterizer() { return *rasterizer_; }

 private:
  struct SurfaceHolder;
  std::unique_ptr<SurfaceHolder> surface_;
  std::unique_ptr<Rasterizer> rasterizer_;
  int width_, height_;
};

std::expected<void, std::string> save_png(const PixelBuffer& buffer, const std::filesystem::path& path);
std::expected<PixelBuffer, std::string> load_png(const std::filesystem::path& path);

}  // namespace gui

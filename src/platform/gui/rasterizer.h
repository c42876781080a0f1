// Turns a Scene into SDL_RenderGeometry triangles: anti-aliased by a one
// pixel alpha feather, gradients as vertex colours, glyphs and pictures as
// textured triangles tinted by vertex colour.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gui/scene.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace gui {

class TextSystem;

class Rasterizer {
 public:
  explicit Rasterizer(SDL_Renderer* renderer);
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;

  // Clears to the scene's clear colour and draws it (no present).
  void draw(const Scene& scene, TextSystem& text);
  // Forgets the texture of a picture that will not be drawn again.
  void drop_image(uint64_t image_id);

  struct Stats {
    uint64_t batches = 0;
    uint64_t triangles = 0;
    uint64_t atlas_uploads = 0;
  };
  const Stats& stats() const { return stats_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Stats stats_;
};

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

// Decodes PNG, JPEG, WebP, GIF (first frame), SVG and the other formats
// SDL_image reads into an Image; bad bytes give an error, never a crash.
std::expected<std::shared_ptr<const Image>, std::string> decode_image(std::span<const unsigned char> bytes);

std::expected<void, std::string> save_png(const PixelBuffer& buffer, const std::filesystem::path& path);
std::expected<PixelBuffer, std::string> load_png(const std::filesystem::path& path);

}  // namespace gui

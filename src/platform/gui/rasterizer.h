// Draws a Scene with an SDL renderer. Solid boxes are rectangles plus
// corners from small cached textures, blurred shadows nine slices of a
// cached picture; the rest are SDL_RenderGeometry triangles: anti-aliased by
// a one pixel alpha feather, gradients as vertex colours, glyphs and
// pictures textured and tinted by vertex colour.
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

#include "platform/gui/error.h"
#include "platform/gui/scene.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace gui {

class TextSystem;

class Rasterizer {
 public:
  // `target` is the surface of a software renderer made for a surface (a
  // window's software renderer finds its own).
  explicit Rasterizer(SDL_Renderer* renderer, SDL_Surface* target = nullptr);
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

// Decodes PNG, JPEG, WebP, GIF (first frame), SVG and the other formats
// SDL_image reads into an Image; bad bytes give an error, never a crash.
std::expected<std::shared_ptr<const Image>, Error> decode_image(std::span<const unsigned char> bytes);

}  // namespace gui

/*
 * Draws scenes into an SDL surface in memory and moves pixels between surfaces, PixelBuffer and
 * PNG files. ARGB8888 is used throughout, so a pixel is one uint32_t and rows can be copied whole.
 * SDL failures while saving or loading come back as error strings.
 */
#include "platform/gui/testing/pixels.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace gui {

struct SoftwareTarget::SurfaceHolder {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  // The renderer draws into the surface, so it has to go first.
  ~SurfaceHolder() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
};

SoftwareTarget::SoftwareTarget(int width, int height)
    : surface_(std::make_unique<SurfaceHolder>()), width_(width), height_(height) {
  surface_->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  surface_->renderer = SDL_CreateSoftwareRenderer(surface_->surface);
  rasterizer_ = std::make_unique<Rasterizer>(surface_->renderer, surface_->surface);
}

// Defined here because SurfaceHolder is incomplete in the header, where unique_ptr could not
// delete it.
SoftwareTarget::~SoftwareTarget() {
  rasterizer_.reset();  // textures go before their renderer
}

void SoftwareTarget::draw(const Scene& scene, TextSystem& text) { rasterizer_->draw(scene, text); }

PixelBuffer SoftwareTarget::pixels() const {
  PixelBuffer out;
  out.width = width_;
  out.height = height_;
  out.pixels.resize(size_t(width_) * size_t(height_));
  SDL_Surface* s = surface_->surface;
  SDL_LockSurface(s);
  for (int y = 0; y < height_; ++y) {
    // Copies row by row because SDL may pad rows: pitch is in bytes and can exceed width * 4,
    // while the buffer has no gaps.
    std::memcpy(&out.pixels[size_t(y) * size_t(width_)], static_cast<uint8_t*>(s->pixels) + y * s->pitch,
                size_t(width_) * 4);
  }
  SDL_UnlockSurface(s);
  return out;
}

PixelBuffer render_scene_software(const Scene& scene, TextSystem& text, int width, int height) {
  SoftwareTarget target(width, height);
  target.draw(scene, text);
  return target.pixels();
}

std::expected<void, std::string> save_png(const PixelBuffer& buffer, const std::filesystem::path& path) {
  // Wraps the buffer's memory without copying, hence the const_cast; saving only reads it. Freeing
  // the surface leaves the pixels with the buffer.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(buffer.pixels.data()), buffer.width,
                                                      buffer.height, 32, buffer.width * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!s) return std::unexpected(std::string(SDL_GetError()));
  int rc = IMG_SavePNG(s, path.c_str());
  SDL_FreeSurface(s);
  if (rc != 0) return std::unexpected(std::string(IMG_GetError()));
  return {};
}

std::expected<PixelBuffer, std::string> load_png(const std::filesystem::path& path) {
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return std::unexpected(std::string(IMG_GetError()));
  // PNGs may load as palette or 24-bit surfaces; converting gives the four bytes per pixel the
  // copy below expects. The result is a separate surface, so the loaded one can be freed before
  // the check.
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!argb) return std::unexpected(std::string(SDL_GetError()));
  PixelBuffer out;
  out.width = argb->w;
  out.height = argb->h;
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  SDL_LockSurface(argb);
  for (int y = 0; y < out.height; ++y) {
    std::memcpy(&out.pixels[size_t(y) * size_t(out.width)], static_cast<uint8_t*>(argb->pixels) + y * argb->pitch,
                size_t(out.width) * 4);
  }
  SDL_UnlockSurface(argb);
  SDL_FreeSurface(argb);
  return out;
}

}  // namespace gui

// Glyph coverage packed into 1024x1024 pages: white pixels whose alpha is
// the coverage, so painting tints them with the text colour.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace gui {

struct AtlasTile {
  uint32_t page = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int left = 0, top = 0;  // bearing from the pen position and baseline
};

struct AtlasPage {
  static constexpr int kSize = 1024;
  std::vector<uint32_t> pixels;  // ARGB8888
  // Rows changed since the rasteriser last uploaded the page.
  int dirty_top = kSize, dirty_bottom = 0;
  uint64_t generation = 0;
  // Shelf packing.
  int shelf_y = 0, shelf_height = 0, cursor_x = 0;
};

class GlyphAtlas {
 public:
  struct Key {
    uint32_t font, glyph, size_q, subpixel;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      uint64_t h = k.font * 0x9E3779B97F4A7C15ull ^ (uint64_t{k.glyph} << 20) ^ (uint64_t{k.size_q} << 40) ^ k.subpixel;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };

  const AtlasTile* find(const Key& k) const;
  // Copies a coverage bitmap (one byte per pixel) into a page.
  const AtlasTile* insert(const Key& k, int width, int height, int left, int top, const uint8_t* coverage, int pitch);
  std::vector<AtlasPage>& pages() { return pages_; }
  size_t glyph_count() const { return tiles_.size(); }
  uint64_t rasterised() const { return rasterised_; }

 private:
  std::unordered_map<Key, AtlasTile, KeyHash> tiles_;
  std::vector<AtlasPage> pages_;
  uint64_t rasterised_ = 0;
};

}  // namespace gui

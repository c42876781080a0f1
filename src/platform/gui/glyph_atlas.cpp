/*
 * Packs glyph coverage bitmaps left to right onto shelves of the newest page and remembers under
 * each key where its tile landed. Each packed glyph widens the page's dirty row range and bumps
 * its generation, so whoever walks the pages can tell what changed.
 */
#include "platform/gui/glyph_atlas.h"

#include <algorithm>

namespace gui {

const AtlasTile* GlyphAtlas::find(const Key& k) const {
  auto it = tiles_.find(k);
  return it == tiles_.end() ? nullptr : &it->second;
}

const AtlasTile* GlyphAtlas::insert(const Key& k, int width, int height, int left, int top, const uint8_t* coverage,
                                    int pitch) {
  ++rasterised_;
  AtlasTile tile;
  tile.left = left;
  tile.top = top;
  tile.width = width;
  tile.height = height;
  // An empty glyph takes no page room but is still stored, so the next find() succeeds.
  if (width > 0 && height > 0) {
    constexpr int pad = 1;
    int w = std::min(width + pad, AtlasPage::kSize), h = std::min(height + pad, AtlasPage::kSize);
    AtlasPage* page = pages_.empty() ? nullptr : &pages_.back();
    auto fits = [&](AtlasPage& p) {
      // Closing the shelf moves down by its tallest tile. With width 10 and w 11, 93 tiles reach
      // 1023 and the 94th starts a new shelf.
      if (p.cursor_x + w > AtlasPage::kSize) {
        p.shelf_y += p.shelf_height;
        p.shelf_height = 0;
        p.cursor_x = 0;
      }
      return p.shelf_y + h <= AtlasPage::kSize;
    };
    if (!page || !fits(*page)) {
      pages_.emplace_back();
      page = &pages_.back();
      page->pixels.assign(size_t{AtlasPage::kSize} * AtlasPage::kSize, 0x00ffffffu);
    }
    tile.page = static_cast<uint32_t>(pages_.size() - 1);
    tile.x = page->cursor_x;
    tile.y = page->shelf_y;
    tile.width = std::min(width, AtlasPage::kSize);
    tile.height = std::min(height, AtlasPage::kSize);
    for (int row = 0; row < tile.height; ++row) {
      uint32_t* dst = &page->pixels[size_t(tile.y + row) * AtlasPage::kSize + tile.x];
      const uint8_t* src = coverage + row * pitch;
      for (int col = 0; col < tile.width; ++col) dst[col] = (uint32_t{src[col]} << 24) | 0x00ffffffu;
    }
    page->cursor_x += w;
    page->shelf_height = std::max(page->shelf_height, h);
    page->dirty_top = std::min(page->dirty_top, tile.y);
    page->dirty_bottom = std::max(page->dirty_bottom, tile.y + tile.height);
    ++page->generation;
  }
  // Map nodes stay put on rehash, so the pointer survives later inserts.
  return &tiles_.emplace(k, tile).first->second;
}

}  // namespace gui

// Fonts, shaping and wrapping: FreeType faces (registered from memory or
// found through fontconfig), HarfBuzz shaping, a two-frame line cache and the
// glyph atlas that painting draws from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gui/color.h"
#include "platform/gui/error.h"
#include "platform/gui/geometry.h"
#include "platform/gui/glyph_atlas.h"

namespace gui {

using FontId = uint32_t;

struct FontKey {
  std::string family;
  uint16_t weight = 400;
  bool italic = false;
  friend bool operator==(const FontKey&, const FontKey&) = default;
};

// Bytes of text in one font, colour and underline, as painting takes them.
struct TextRun {
  size_t len = 0;
  FontKey font;
  Hsla color;
  bool underline = false;
};

// Bytes of text in one font, from the start of the line on.
struct FontRun {
  size_t len = 0;
  FontId font = 0;
};

struct ShapedGlyph {
  FontId font;
  uint32_t glyph;
  float x;       // pen position from the start of the line
  float y;       // offset from the baseline (down)
  size_t index;  // byte index of the character it draws
};

struct ShapedLine {
  std::string text;
  float font_size = 0;
  float width = 0;
  float ascent = 0;
  float descent = 0;
  std::vector<ShapedGlyph> glyphs;
  // Pen position before each character boundary (byte index to x).
  std::vector<std::pair<size_t, float>> boundaries;

  float x_for_index(size_t byte_index) const;
  // The character boundary nearest to x.
  size_t closest_index_for_x(float x) const;
  // The character under x (the boundary before it), or the length past the end.
  size_t index_for_x(float x) const;
};

// One paragraph (no line breaks inside) broken into rows.
struct WrappedLine {
  std::shared_ptr<const ShapedLine> line;
  std::vector<size_t> wrap_indices;  // byte index where each row after the first starts
  float line_height = 0;

  size_t row_count() const { return wrap_indices.size() + 1; }
  size_t row_start(size_t row) const { return row == 0 ? 0 : wrap_indices[row - 1]; }
  size_t row_end(size_t row) const { return row < wrap_indices.size() ? wrap_indices[row] : line->text.size(); }
  float row_width(size_t row) const;
  Size size() const;
  Point position_for_index(size_t byte_index) const;
  size_t closest_index_for_point(Point p) const;
};

struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_position = 0;
  float underline_thickness = 1;
};

class TextSystem {
 public:
  TextSystem();
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // Registers TrueType/OpenType fonts held in memory that outlives the
  // system. All or nothing: one bad buffer registers none.
  std::expected<void, Error> add_fonts(std::span<const std::span<const std::byte>> fonts);
  std::vector<std::string> registered_families() const;

  // The font for a family, weight and slant: registered faces first, then
  // fontconfig, then DejaVu. Missing bold or italic is synthesised.
  FontId resolve(const FontKey& key);
  const FontKey& key_of(FontId id) const;
  std::string face_family(FontId id) const;  // the family actually used
  FontMetrics metrics(FontId id, float size);
  float advance(FontId id, char32_t ch, float size);

  // Cached for this frame and the next.
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float size, std::span<const FontRun> runs);
  // Shapes and wraps a paragraph to a width (nullopt: no wrapping).
  WrappedLine wrap_line(std::string_view text, float size, std::span<const FontRun> runs, std::optional<float> width,
                        float line_height);

  // Rasterises (once) and returns the atlas tile of a glyph.
  const AtlasTile* glyph_tile(FontId font, uint32_t glyph, float size, float subpixel_x);
  GlyphAtlas& atlas() { return *atlas_; }

  // Ends a frame: lines unused for a whole frame are dropped.
  void finish_frame();
  struct CacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
  };
  const CacheStats& cache_stats() const { return stats_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<GlyphAtlas> atlas_;
  std::unordered_map<std::string, std::shared_ptr<const ShapedLine>> current_, previous_;
  CacheStats stats_;
};

}  // namespace gui

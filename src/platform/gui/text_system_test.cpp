/*
 * Exercises font lookup, shaping, wrapping, caching and rasterising against real DejaVu fonts,
 * which must be installed on the machine. Each test makes its own TextSystem, so caches and
 * registered fonts do not carry over. The shaping tests resolve a key to a FontId, cover the text
 * with one run and pass it to shape_line or wrap_line. Monospace positions are checked as
 * multiples of the measured advance of '0', with a small tolerance for rounding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/gui/testing/testing.h"
#include "platform/gui/text_system.h"

namespace gui {
namespace {

FontRun run_of(std::string_view text, FontId f) { return {text.size(), f}; }

TEST(TextSystem, ResolvesTheDejaVuFallbackAndSynthesisesNothingItHas) {
  TextSystem ts;
  FontId sans = ts.resolve({"DejaVu Sans", 400, false});
  FontId mono = ts.resolve({"DejaVu Sans Mono", 400, false});
  FontId bold = ts.resolve({"DejaVu Sans", 700, false});
  EXPECT_EQ(ts.face_family(sans), "DejaVu Sans");
  EXPECT_EQ(ts.face_family(mono), "DejaVu Sans Mono");
  EXPECT_NE(sans, bold);
  // Families nobody registered fall back to something that draws.
  FontId other = ts.resolve({"IBM Plex Sans", 500, false});
  EXPECT_FALSE(ts.face_family(other).empty());
}

TEST(TextSystem, MonoAdvanceAndIndexMapping) {
  TextSystem ts;
  FontId mono = ts.resolve({"DejaVu Sans Mono", 400, false});
  float zero = ts.advance(mono, U'0', 13);
  // 13 * 1233 / 2048 is about 7.827, inside the tolerance.
  EXPECT_NEAR(zero, 7.83, 0.02);    // 1233/2048 em
  std::string text = "a\xc3\xa9z";  // a é z
  FontRun r = run_of(text, mono);
  auto line = ts.shape_line(text, 13, std::span(&r, 1));
  EXPECT_NEAR(line->width, 3 * zero, 0.05);
  EXPECT_NEAR(line->x_for_index(1), zero, 0.05);
  EXPECT_NEAR(line->x_for_index(3), 2 * zero, 0.05);  // é is two bytes
  // Boundaries lie at 0, 1, 2 and 3 cells for bytes 0, 1, 3 and 4. 1.4 cells is nearer to 1 (byte
  // 1) and 1.6 nearer to 2 (byte 3), so byte 2, inside é, must not come back.
  EXPECT_EQ(line->closest_index_for_x(zero * 1.4f), 1u);
  EXPECT_EQ(line->closest_index_for_x(zero * 1.6f), 3u);
  EXPECT_EQ(line->closest_index_for_x(1000), text.size());
}

// A character the font lacks comes from a font that has it: "⎿" (which
// Claude Code draws) is in no DejaVu face, and fontconfig gives a face that
// has it (the test's own font makes sure there is one). In a monospace line
// the glyph keeps to its cell, whatever its own width, so the grid holds:
// U+10FFFD, which only the test's font draws, is 0.8 em wide there.
TEST(TextSystem, ACharacterTheFontLacksComesFromAFontThatHasItAndKeepsTheCell) {
  ASSERT_TRUE(testing::add_machine_fonts(testing::source_dir() / "src/platform/gui/testdata/fallback"));
  TextSystem ts;
  const FontId mono = ts.resolve({"DejaVu Sans Mono", 400, false});
  const float cell = ts.advance(mono, U'0', 13);

  const std::string corner_text = "\u23bf Done";
  FontRun c = run_of(corner_text, mono);
  auto corner = ts.shape_line(corner_text, 13, std::span(&c, 1));
  ASSERT_FALSE(corner->glyphs.empty());
  EXPECT_NE(corner->glyphs[0].glyph, 0u) << "the missing-glyph box";
  EXPECT_NE(ts.face_family(corner->glyphs[0].font), "DejaVu Sans Mono");
  EXPECT_NEAR(corner->x_for_index(3), cell, 0.05);  // ⎿ is three bytes, one cell

  const std::string text = "a\U0010FFFD b";
  FontRun r = run_of(text, mono);
  auto line = ts.shape_line(text, 13, std::span(&r, 1));
  ASSERT_EQ(line->glyphs.size(), 4u);
  const ShapedGlyph& wide = line->glyphs[1];
  EXPECT_NE(wide.glyph, 0u);
  EXPECT_EQ(ts.face_family(wide.font), "Korvale Fallback Test");
  // The glyph is 10.4 wide and the cell about 7.83, so the centring offset is negative: 7.83 -
  // 1.29 puts x near 6.54, and the glyph hangs over both sides of its cell equally.
  EXPECT_NEAR(wide.x, cell + (cell - 0.8f * 13) / 2, 0.05) << "centred on its cell";
  EXPECT_NEAR(line->x_for_index(5), 2 * cell, 0.05);  // four bytes
  EXPECT_NEAR(line->width, 4 * cell, 0.05);
  // A proportional line takes the glyph's own width.
  const FontId sans = ts.resolve({"DejaVu Sans", 400, false});
  FontRun s = run_of(text, sans);
  auto prose = ts.shape_line(text, 13, std::span(&s, 1));
  EXPECT_NEAR(prose->x_for_index(5) - prose->x_for_index(1), 0.8f * 13, 0.05);
}

TEST(TextSystem, WrapsAtSpacesAndBreaksLongWords) {
  TextSystem ts;
  FontId mono = ts.resolve({"DejaVu Sans Mono", 400, false});
  float cw = ts.advance(mono, U'0', 10);
  std::string text = "alpha beta gamma";
  FontRun r = run_of(text, mono);
  auto wrapped = ts.wrap_line(text, 10, std::span(&r, 1), cw * 11, 14);
  ASSERT_EQ(wrapped.row_count(), 2u);
  EXPECT_EQ(wrapped.wrap_indices[0], 11u);  // "alpha beta " | "gamma"
  // Byte 13 is the third character of the second row: two cells in and one line height, 14, down.
  // A y of 20 falls in that row too (14 to 28), and x 0 gives its first byte, 11.
  EXPECT_EQ(wrapped.position_for_index(13).y, 14);
  EXPECT_NEAR(wrapped.position_for_index(13).x, 2 * cw, 0.05);
  EXPECT_EQ(wrapped.closest_index_for_point({0, 20}), 11u);

  std::string word = "abcdefghij";
  FontRun r2 = run_of(word, mono);
  // With no space to break at, ten characters in four cells split into rows of 4, 4 and 2.
  auto broken = ts.wrap_line(word, 10, std::span(&r2, 1), cw * 4, 14);
  EXPECT_EQ(broken.row_count(), 3u);
  EXPECT_EQ(broken.wrap_indices, (std::vector<size_t>{4, 8}));
}

TEST(TextSystem, SecondShapingOfALineComesFromTheCache) {
  TextSystem ts;
  FontId sans = ts.resolve({"DejaVu Sans", 400, false});
  std::string text = "cached line";
  FontRun r = run_of(text, sans);
  auto first = ts.shape_line(text, 12, std::span(&r, 1));
  // The line was used in the frame that ends here, so it must still be found afterwards; equal
  // pointers show that the same object came back.
  ts.finish_frame();
  auto second = ts.shape_line(text, 12, std::span(&r, 1));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(ts.cache_stats().misses, 1u);
  EXPECT_EQ(ts.cache_stats().hits, 1u);
  // Two frames without use drop it.
  ts.finish_frame();
  ts.finish_frame();
  // first and second still own the old line, so the miss counter, not a pointer, tells that the
  // cache let it go.
  ts.shape_line(text, 12, std::span(&r, 1));
  EXPECT_EQ(ts.cache_stats().misses, 2u);
}

TEST(TextSystem, AddFontsIsAllOrNothing) {
  TextSystem ts;
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", std::ios::binary);
  std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(good.empty());
  std::vector<std::byte> junk(100, std::byte{7});
  std::span<const std::byte> good_span(reinterpret_cast<const std::byte*>(good.data()), good.size());
  // The good buffer comes first, so registering one by one without undoing it would leave its
  // family behind when the second fails. The position in the error counts from one.
  std::vector<std::span<const std::byte>> bad_set = {good_span, junk};
  auto failed = ts.add_fonts(bad_set);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::NotAFont);
  EXPECT_EQ(failed.error().font(), 2u);
  EXPECT_TRUE(failed.error().text().starts_with("font 2 of 2: not a font file (FreeType error "))
      << failed.error().text();
  EXPECT_TRUE(ts.registered_families().empty());
  std::vector<std::span<const std::byte>> good_set = {good_span};
  ASSERT_TRUE(ts.add_fonts(good_set));
  EXPECT_EQ(ts.registered_families(), std::vector<std::string>{"DejaVu Sans Mono"});
}

TEST(TextSystem, GlyphsAreRasterisedOnce) {
  TextSystem ts;
  FontId sans = ts.resolve({"DejaVu Sans", 400, false});
  std::string text = "glyph";
  FontRun r = run_of(text, sans);
  auto line = ts.shape_line(text, 14, std::span(&r, 1));
  for (auto& g : line->glyphs) ts.glyph_tile(g.font, g.glyph, 14, 0);
  // Read once the first pass has filled the atlas. The second pass asks for the same font, glyph,
  // size and subpixel offset, so it must add nothing.
  uint64_t rasterised = ts.atlas().rasterised();
  for (auto& g : line->glyphs) ts.glyph_tile(g.font, g.glyph, 14, 0);
  EXPECT_EQ(ts.atlas().rasterised(), rasterised);
  EXPECT_EQ(ts.atlas().pages().size(), 1u);
}

}  // namespace
}  // namespace gui

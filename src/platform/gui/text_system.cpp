/*
 * Turns text into positioned glyphs and glyphs into atlas tiles. `resolve()` maps a font key to an
 * id, `shape_line()` shapes runs of such ids with HarfBuzz, switching faces where a character is
 * lacking, and `wrap_line()` cuts the result into rows without shaping again. `glyph_tile()` then
 * rasterises single glyphs through FreeType. Ids index a font list that only grows, and fonts in
 * turn index faces, so both kinds of index stay valid. Shaped lines live in a two-generation cache
 * that `finish_frame()` must turn over once per frame.
 */
#include "platform/gui/text_system.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/text/utf8.h"

namespace gui {

namespace {

// The character at s[i] as the fonts see it: a broken sequence draws as
// U+FFFD.
char32_t glyph_char_at(std::string_view s, size_t i) {
  const text::Decoded d = text::decode(s, i);
  return d.code_point == text::kInvalid ? char32_t{0xFFFD} : d.code_point;
}

size_t char_length_at(std::string_view s, size_t i) { return text::decode(s, i).length; }

}  // namespace

// An index inside a character takes the x of the next boundary, and one past the text takes the
// full width.
float ShapedLine::x_for_index(size_t byte_index) const {
  if (boundaries.empty()) return 0;
  auto it = std::lower_bound(boundaries.begin(), boundaries.end(), byte_index,
                             [](const auto& b, size_t i) { return b.first < i; });
  if (it == boundaries.end()) return width;
  return it->second;
}

size_t ShapedLine::closest_index_for_x(float x) const {
  if (boundaries.empty()) return 0;
  size_t best = boundaries.front().first;
  float best_d = std::abs(boundaries.front().second - x);
  for (auto& [i, bx] : boundaries) {
    float d = std::abs(bx - x);
    // Strictly less, so on a tie the earliest index wins. Characters sharing one ligature glyph
    // share an x, and the first of them is returned.
    if (d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

size_t ShapedLine::index_for_x(float x) const {
  if (x < 0) return 0;
  size_t found = text.size();
  for (size_t k = 0; k + 1 < boundaries.size(); ++k) {
    // Half-open spans: an x exactly on a boundary belongs to the character that starts there.
    // Empty spans never match, so with `f` and `i` both at 0 and the next character at 12, x = 5
    // gives the `i`.
    if (x >= boundaries[k].second && x < boundaries[k + 1].second) return boundaries[k].first;
  }
  return found;
}

float WrappedLine::row_width(size_t row) const {
  return line->x_for_index(row_end(row)) - line->x_for_index(row_start(row));
}

Size WrappedLine::size() const {
  float w = 0;
  for (size_t r = 0; r < row_count(); ++r) w = std::max(w, row_width(r));
  return {w, line_height * static_cast<float>(row_count())};
}

// An index equal to a row's start belongs to that row, not to the end of the one before. The x
// returned is relative to the row, the y is its top.
Point WrappedLine::position_for_index(size_t byte_index) const {
  size_t row = 0;
  while (row + 1 < row_count() && byte_index >= row_start(row + 1)) ++row;
  return {line->x_for_index(byte_index) - line->x_for_index(row_start(row)), line_height * static_cast<float>(row)};
}

size_t WrappedLine::closest_index_for_point(Point p) const {
  // With rows 10 high, y = 25 is row 2. Points above or below the text are clamped to the first or
  // last row, and a zero line height does not divide.
  long row = line_height > 0 ? static_cast<long>(std::floor(p.y / line_height)) : 0;
  row = std::clamp(row, 0L, static_cast<long>(row_count()) - 1);
  size_t start = row_start(static_cast<size_t>(row)), end = row_end(static_cast<size_t>(row));
  float x0 = line->x_for_index(start);
  size_t best = start;
  float best_d = INFINITY;
  for (auto& [i, bx] : line->boundaries) {
    if (i < start || i > end) continue;
    // The end of a wrapped row belongs to the next row, except on the last.
    if (i == end && static_cast<size_t>(row) + 1 < row_count()) continue;
    // Boundaries are measured along the unwrapped line, so the row's own start is taken off before
    // comparing with the point.
    float d = std::abs(bx - x0 - p.x);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return best;
}

namespace {

// One font file opened twice over the same bytes: FreeType rasterises, HarfBuzz shapes. There is
// no destructor, so whoever drops a `Face` outside `Impl` must release the three handles first.
struct Face {
  FT_Face ft = nullptr;
  hb_face_t* hb_face = nullptr;
  hb_font_t* hb_font = nullptr;
  std::string family;
  uint16_t weight = 400;
  bool italic = false;
  // Empty for faces given to `add_fonts()`, whose bytes belong to the caller. Lookups use this
  // emptiness to tell registered faces from those loaded by path.
  std::vector<unsigned char> owned;  // bytes read from a file
  // -1 equals no real size, so the first `set_size()` takes effect.
  float current_size = -1;
};

// A face plus the styles to fake on it. `face` indexes `Impl::faces`; SIZE_MAX means no face was
// found, and it must be checked before indexing.
struct Font {
  size_t face;
  bool synth_bold;
  bool synth_italic;
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: `std::tolower` is undefined for the negative values a plain char can hold.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The OS/2 table is believed only for weights from 100 to 1000; otherwise the bold flag decides
// between 700 and 400.
uint16_t face_weight(FT_Face f) {
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2))) {
    if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) return os2->usWeightClass;
  }
  return (f->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

// A row may end after a space, tab, hyphen or slash. Characters from U+2E80 up to U+9FFF allow a
// break on either side, since their scripts are written without spaces.
bool is_break_after(char32_t c) { return c == ' ' || c == '\t' || c == '-' || c == '/' || (c >= 0x2e80 && c < 0xa000); }
bool is_break_before(char32_t c) { return c >= 0x2e80 && c < 0xa000; }

}  // namespace

struct TextSystem::Impl {
  FT_Library lib = nullptr;
  std::vector<std::unique_ptr<Face>> faces;
  std::vector<Font> fonts;
  std::vector<FontKey> font_keys;
  // Answers of `resolve()`, keyed by the family as spelled: two spellings differing in case get
  // two entries.
  std::map<std::tuple<std::string, uint16_t, bool>, FontId> resolved;
  std::map<std::string, size_t> faces_by_path;
  // An empty optional records that no face has the character, which saves asking fontconfig again.
  std::unordered_map<char32_t, std::optional<size_t>> fallback_faces;
  size_t registered = 0;  // faces[0..registered) came from add_fonts
  bool fc_ready = false;

  // Faces are released before the library they were opened from. The `owned` bytes go last, with
  // the vector, after nothing reads them any more.
  ~Impl() {
    for (auto& f : faces) {
      if (f->hb_font) hb_font_destroy(f->hb_font);
      if (f->hb_face) hb_face_destroy(f->hb_face);
      if (f->ft) FT_Done_Face(f->ft);
    }
    if (lib) FT_Done_FreeType(lib);
  }

  // Neither library copies `data`, so the bytes must outlive the face: `load_path()` stores them
  // in `owned`, and callers of `add_fonts()` have to keep theirs alive.
  std::expected<std::unique_ptr<Face>, Error> open_face(const unsigned char* data, size_t size) {
    auto face = std::make_unique<Face>();
    FT_Error err = FT_New_Memory_Face(lib, data, static_cast<FT_Long>(size), 0, &face->ft);
    if (err) return std::unexpected(Error::not_a_font(err));
    if (!face->ft->family_name || !FT_IS_SCALABLE(face->ft)) {
      // Deleting the `Face` would not close the FreeType handle, so this is done by hand.
      FT_Done_Face(face->ft);
      return std::unexpected(Error::not_scalable());
    }
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    face->hb_face = hb_face_create(blob, 0);
    // Drops only this function's reference; the HarfBuzz face keeps its own.
    hb_blob_destroy(blob);
    face->hb_font = hb_font_create(face->hb_face);
    face->family = face->ft->family_name;
    face->weight = face_weight(face->ft);
    face->italic = (face->ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    return face;
  }

  // Each path is loaded once and its index remembered. Failures are not remembered, so a missing
  // file is tried again on the next call.
  std::optional<size_t> load_path(const std::string& path) {
    if (auto it = faces_by_path.find(path); it != faces_by_path.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto holder = std::make_unique<std::vector<unsigned char>>(std::move(bytes));
    auto face = open_face(holder->data(), holder->size());
    if (!face) return std::nullopt;
    (*face)->owned = std::move(*holder);
    // The FreeType and HarfBuzz views point into the moved vector's buffer,
    // which a move keeps in place.
    faces.push_back(std::move(*face));
    faces_by_path[path] = faces.size() - 1;
    return faces.size() - 1;
  }

  bool fc_init() {
    if (!fc_ready) {
      fc_ready = FcInit() == FcTrue;
      // fontconfig keeps its configuration and caches until FcFini.
      static bool registered = fc_ready && std::atexit([] { FcFini(); }) == 0;
      (void)registered;
    }
    return fc_ready;
  }

  std::optional<std::string> fc_match(const std::string& family, uint16_t weight, bool italic) {
    if (!fc_init()) return std::nullopt;
    FcPattern* pat = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    // Substitution and defaults have to be applied before matching, as fontconfig's matcher
    // expects a completed pattern.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::optional<std::string> out;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      // The string belongs to `match`, so it is copied before the pattern is destroyed. The match
      // is the nearest font, not necessarily one of the family asked for.
      out = reinterpret_cast<const char*>(file);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return out;
  }

  // Tries the exact style, then the plain file, then whatever fontconfig offers. Bold mono looks
  // for `DejaVuSansMono-Bold.ttf`, then `DejaVuSansMono.ttf`; in the second case `font_for()`
  // fakes the bold. SIZE_MAX means that nothing could be loaded.
  size_t dejavu(bool mono, bool bold, bool italic) {
    std::string base = "/usr/share/fonts/truetype/dejavu/DejaVuSans";
    if (mono) base += "Mono";
    std::string style = bold && italic ? "-BoldOblique" : bold ? "-Bold" : italic ? "-Oblique" : "";
    if (auto f = load_path(base + style + ".ttf")) return *f;
    if (auto f = load_path(base + ".ttf")) return *f;
    if (auto p = fc_match(mono ? "monospace" : "sans-serif", 400, false)) {
      if (auto f = load_path(*p)) return *f;
    }
    return SIZE_MAX;
  }

  FontId font_for(size_t face, const FontKey& key) {
    const Face& f = *faces[face];
    // Bold is faked only when the key wants 600 or more and the face has less: 700 on a 400 face
    // is emboldened, 700 on a 600 face is left as it is.
    Font font{face, key.weight >= 600 && f.weight < 600, key.italic && !f.italic};
    for (size_t i = 0; i < fonts.size(); ++i) {
      if (fonts[i].face == font.face && fonts[i].synth_bold == font.synth_bold &&
          fonts[i].synth_italic == font.synth_italic) {
        // Keys that lead to the same face and styles share one id, and `key_of()` then returns the
        // key that came first.
        return static_cast<FontId>(i);
      }
    }
    fonts.push_back(font);
    // Kept in step with `fonts`: one id indexes both vectors.
    font_keys.push_back(key);
    return static_cast<FontId>(fonts.size() - 1);
  }

  // The files fontconfig holds with the character, best first for the
  // family: the best match of a pattern alone may still lack it.
  std::vector<std::string> fc_holding(char32_t cp, const std::string& family) {
    std::vector<std::string> files;
    if (!fc_init()) return files;
    FcPattern* pat = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, cp);
    FcPatternAddCharSet(pat, FC_CHARSET, wanted);
    // The pattern holds its own reference to the set by now.
    FcCharSetDestroy(wanted);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    // FcFalse turns trimming off, so fonts adding no new characters stay in the list. Sorting only
    // ranks them, which is why the loop checks each for the character.
    FcFontSet* sorted = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    FcPatternDestroy(pat);
    if (sorted == nullptr) return files;
    for (int i = 0; i < sorted->nfont; ++i) {
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      FcBool scalable = FcFalse;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, cp)) {
        continue;
      }
      // Outlines only: the rasteriser draws glyphs in the text's colour,
      // not the pictures of a colour font.
      FcBool colour = FcFalse;
      if (FcPatternGetBool(sorted->fonts[i], FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
      if (FcPatternGetBool(sorted->fonts[i], FC_COLOR, 0, &colour) == FcResultMatch && colour) continue;
      if (FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
        files.emplace_back(reinterpret_cast<const char*>(file));
      }
    }
    FcFontSetDestroy(sorted);
    return files;
  }

  // The face to use for a character the font of `face` lacks: a face
  // already loaded that has it, else the first font fontconfig has with it,
  // nearest to that font's family.
  std::optional<size_t> fallback_for(char32_t cp, size_t face) {
    auto it = fallback_faces.find(cp);
    // A hit may be an empty optional, meaning that the search was made and found nothing.
    if (it != fallback_faces.end()) return it->second;
    std::optional<size_t> found;
    for (size_t i = 0; i < faces.size() && !found; ++i) {
      // Faces are tried in load order and the first with a glyph wins. Index 0 is FreeType's
      // answer for a missing character.
      if (FT_Get_Char_Index(faces[i]->ft, cp)) found = i;
    }
    if (!found) {
      for (const std::string& path : fc_holding(cp, faces[face]->family)) {
        // Fontconfig's word is checked against the loaded face before it is accepted.
        if (auto f = load_path(path); f && FT_Get_Char_Index(faces[*f]->ft, cp)) {
          found = f;
          break;
        }
      }
    }
    fallback_faces[cp] = found;
    return found;
  }

  // Sizes are in 1/64 units, so 12.5 becomes 800; at 72 dpi a point is a pixel. Both libraries
  // must be set together, or measured advances would not fit the drawn glyphs. Fonts share faces,
  // so call this before each use of a face at a given size.
  void set_size(Face& f, float size) {
    if (f.current_size == size) return;
    FT_Set_Char_Size(f.ft, 0, static_cast<FT_F26Dot6>(std::lround(size * 64)), 72, 72);
    int scale = static_cast<int>(std::lround(size * 64));
    hb_font_set_scale(f.hb_font, scale, scale);
    f.current_size = size;
  }
};

TextSystem::TextSystem() : impl_(std::make_unique<Impl>()), atlas_(std::make_unique<GlyphAtlas>()) {
  FT_Init_FreeType(&impl_->lib);
}

// Defined here because `Impl` is a complete type only in this file.
TextSystem::~TextSystem() = default;

// All or nothing: faces gather in `fresh` and join the list only once every font has opened. The
// error counts fonts from 1. The byte spans must stay alive as long as this object.
std::expected<void, Error> TextSystem::add_fonts(std::span<const std::span<const std::byte>> fonts) {
  std::vector<std::unique_ptr<Face>> fresh;
  for (size_t i = 0; i < fonts.size(); ++i) {
    auto face = impl_->open_face(reinterpret_cast<const unsigned char*>(fonts[i].data()), fonts[i].size());
    if (!face) {
      for (auto& f : fresh) {
        hb_font_destroy(f->hb_font);
        hb_face_destroy(f->hb_face);
        FT_Done_Face(f->ft);
      }
      return std::unexpected(std::move(face.error()).in_font(i + 1, fonts.size()));
    }
    fresh.push_back(std::move(*face));
  }
  // Registered faces come first so that lookups find them before anything
  // fontconfig loaded; ids already handed out stay valid because fonts refer
  // to faces by index and new faces go to the end.
  for (auto& f : fresh) impl_->faces.push_back(std::move(f));
  impl_->registered = impl_->faces.size();
  // A new face may answer these lookups better, so both caches start over. `fonts` is kept, and
  // with it the ids already in use.
  impl_->resolved.clear();
  impl_->fallback_faces.clear();
  return {};
}

std::vector<std::string> TextSystem::registered_families() const {
  std::vector<std::string> out;
  for (auto& f : impl_->faces) {
    if (std::find(out.begin(), out.end(), f->family) == out.end() && !f->owned.size()) out.push_back(f->family);
  }
  return out;
}

// Searches registered faces, then the DejaVu files for their own and the generic names, then
// fontconfig, then DejaVu for any name. Whatever comes out is cached, even the id of a font
// without a face.
FontId TextSystem::resolve(const FontKey& key) {
  auto cache_key = std::tuple{key.family, key.weight, key.italic};
  if (auto it = impl_->resolved.find(cache_key); it != impl_->resolved.end()) return it->second;
  std::string want = lower(key.family);
  std::optional<size_t> best;
  int best_score = 0;
  for (size_t i = 0; i < impl_->faces.size(); ++i) {
    const Face& f = *impl_->faces[i];
    if (!f.owned.empty() || lower(f.family) != want) continue;  // registered faces only
    // A wrong slant costs more than any weight gap up to 1000. For weight 400 upright, a 400
    // italic scores 5000 and a 700 upright 9700, so the upright face wins. Equal scores keep the
    // face registered first.
    int score = 10000 - std::abs(int(f.weight) - int(key.weight)) - (f.italic != key.italic ? 5000 : 0);
    if (!best || score > best_score) {
      best = i;
      best_score = score;
    }
  }
  if (!best) {
    // Files named by the DejaVu fallback go straight to their files, so the
    // result does not depend on the machine's fontconfig setup.
    bool mono = want == "dejavu sans mono" || want == "monospace";
    if (want == "dejavu sans" || want == "sans-serif" || mono) {
      size_t f = impl_->dejavu(mono, key.weight >= 600, key.italic);
      if (f != SIZE_MAX) best = f;
    }
  }
  if (!best) {
    if (auto path = impl_->fc_match(key.family, key.weight, key.italic)) best = impl_->load_path(*path);
  }
  if (!best) {
    size_t f = impl_->dejavu(false, key.weight >= 600, key.italic);
    if (f != SIZE_MAX) best = f;
  }
  if (!best) {
    // No font at all on this machine: nothing can be drawn, but layout
    // still works with zero-width text.
    impl_->fonts.push_back(Font{SIZE_MAX, false, false});
    impl_->font_keys.push_back(key);
    FontId id = static_cast<FontId>(impl_->fonts.size() - 1);
    impl_->resolved[cache_key] = id;
    return id;
  }
  FontId id = impl_->font_for(*best, key);
  impl_->resolved[cache_key] = id;
  return id;
}

const FontKey& TextSystem::key_of(FontId id) const { return impl_->font_keys.at(id); }

std::string TextSystem::face_family(FontId id) const {
  auto& font = impl_->fonts.at(id);
  if (font.face == SIZE_MAX) return {};
  return impl_->faces[font.face]->family;
}

// Works from the face's design units, so it needs no `set_size()`. With 2000 units per em at size
// 16, an ascender of 1800 gives 14.4 and a descender of -400 gives 3.2; a height of 2400 leaves a
// line gap of 1.6.
FontMetrics TextSystem::metrics(FontId id, float size) {
  auto& font = impl_->fonts.at(id);
  if (font.face == SIZE_MAX) return {size * 0.8f, size * 0.2f, 0, size * 0.1f, 1};
  FT_Face f = impl_->faces[font.face]->ft;
  float scale = size / static_cast<float>(f->units_per_EM);
  FontMetrics m;
  m.ascent = static_cast<float>(f->ascender) * scale;
  m.descent = -static_cast<float>(f->descender) * scale;
  m.line_gap = static_cast<float>(f->height) * scale - m.ascent - m.descent;
  // The font measures upward from the baseline, hence the sign change.
  m.underline_position = -static_cast<float>(f->underline_position) * scale;
  m.underline_thickness = std::max(1.f, static_cast<float>(f->underline_thickness) * scale);
  return m;
}

// The unshaped advance of one character, without kerning or fallback: a character the font lacks
// gives 0.
float TextSystem::advance(FontId id, char32_t ch, float size) {
  auto& font = impl_->fonts.at(id);
  if (font.face == SIZE_MAX) return 0;
  Face& f = *impl_->faces[font.face];
  impl_->set_size(f, size);
  hb_codepoint_t g = 0;
  if (!hb_font_get_nominal_glyph(f.hb_font, ch, &g)) return 0;
  return static_cast<float>(hb_font_get_glyph_h_advance(f.hb_font, g)) / 64.f;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, float size,
                                                         std::span<const FontRun> runs) {
  std::string key;
  key.reserve(text.size() + 16 + runs.size() * 8);
  key.append(text);
  key.push_back('\0');
  // Size and runs go in as raw bytes, so the same text in another size or font is another entry.
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  for (auto& r : runs) {
    key.append(reinterpret_cast<const char*>(&r.len), sizeof r.len);
    key.append(reinterpret_cast<const char*>(&r.font), sizeof r.font);
  }
  if (auto it = current_.find(key); it != current_.end()) {
    ++stats_.hits;
    return it->second;
  }
  if (auto it = previous_.find(key); it != previous_.end()) {
    ++stats_.hits;
    auto line = it->second;
    // Carries the line into the current generation so that it survives the next `finish_frame()`.
    current_.emplace(std::move(key), line);
    return line;
  }
  ++stats_.misses;

  auto line = std::make_shared<ShapedLine>();
  line->text = std::string(text);
  line->font_size = size;
  hb_buffer_t* buf = hb_buffer_create();
  float pen = 0;
  size_t run_start = 0;
  // The cell of a fixed-width run's own font: a glyph from another face
  // takes whole cells of it, centred, so that a terminal line keeps its
  // grid; none for a proportional run.
  auto cell_of = [&](size_t run_face) -> std::optional<float> {
    Face& own = *impl_->faces[run_face];
    if (!FT_IS_FIXED_WIDTH(own.ft)) return std::nullopt;
    impl_->set_size(own, size);
    hb_codepoint_t g = 0;
    if (!hb_font_get_nominal_glyph(own.hb_font, U'0', &g)) return std::nullopt;
    const float cell = static_cast<float>(hb_font_get_glyph_h_advance(own.hb_font, g)) / 64.f;
    // A zero cell would be a divisor later, so it counts as no grid.
    return cell > 0 ? std::optional<float>(cell) : std::nullopt;
  };
  auto shape_segment = [&](size_t face_index, FontId font_id, size_t start, size_t end,
                           std::optional<float> cell = std::nullopt) {
    Face& face = *impl_->faces[face_index];
    impl_->set_size(face, size);
    hb_buffer_clear_contents(buf);
    // The whole text is passed with a range, so HarfBuzz sees the context around the segment and
    // cluster values are byte offsets into the full line. The boundary step relies on that.
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), static_cast<unsigned>(start),
                       static_cast<int>(end - start));
    // With the direction fixed, only script and language are left to guess, and the pen moves
    // rightwards through the text.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buf);
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    hb_shape(face.hb_font, buf, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    for (unsigned i = 0; i < count; ++i) {
      const float advance = static_cast<float>(pos[i].x_advance) / 64.f;
      // Rounds to whole cells, at least one. With cells of 8, an advance of 13 takes 16 and the
      // glyph moves right by 1.5; an advance of 3 takes 8 and moves by 2.5. Zero-width marks stay
      // at zero.
      const float cells = cell && advance > 0 ? std::max(1.f, std::round(advance / *cell)) * *cell : advance;
      line->glyphs.push_back({font_id, info[i].codepoint,
                              pen + (cells - advance) / 2 + static_cast<float>(pos[i].x_offset) / 64.f,
                              -static_cast<float>(pos[i].y_offset) / 64.f, info[i].cluster});
      pen += cells;
    }
    FontMetrics m = metrics(font_id, size);
    // The tallest face in the line sets its height, fallback faces included.
    line->ascent = std::max(line->ascent, m.ascent);
    line->descent = std::max(line->descent, m.descent);
  };
  for (auto& run : runs) {
    // Runs reaching past the text are cut off at its end.
    size_t end = std::min(text.size(), run_start + run.len);
    // A copy: a fallback face adds a font, which may move the others.
    const Font font = impl_->fonts.at(run.font);
    // Adds no glyphs and no width; its characters still get boundaries below.
    if (font.face == SIZE_MAX) {
      run_start = end;
      continue;
    }
    // Split the run where characters need a fallback face.
    const std::optional<float> cell = cell_of(font.face);
    auto shape_part = [&](size_t face, size_t from, size_t to) {
      // The run's own face keeps its natural advances. Only a fallback face is fitted to the grid,
      // under a font id of its own that asks for the run's weight and slant.
      if (face == font.face) return shape_segment(face, run.font, from, to);
      shape_segment(face, impl_->font_for(face, impl_->font_keys[run.font]), from, to, cell);
    };
    size_t seg = run_start;
    std::optional<size_t> seg_face;
    for (size_t i = run_start; i < end;) {
      char32_t cp = glyph_char_at(text, i);
      size_t face = font.face;
      // Control characters are left to the run's own font. A character no face has stays there too
      // and draws as that font's missing glyph.
      if (cp >= 0x20 && !FT_Get_Char_Index(impl_->faces[font.face]->ft, cp)) {
        if (auto fb = impl_->fallback_for(cp, font.face)) face = *fb;
      }
      // A change of face closes the segment. In `ab→c` with the arrow missing, the segments are
      // bytes 0 to 2, 2 to 5 in the fallback face, and 5 to 6.
      if (seg_face && *seg_face != face) {
        shape_part(*seg_face, seg, i);
        seg = i;
      }
      seg_face = face;
      i += char_length_at(text, i);
    }
    if (seg_face && seg < end) shape_part(*seg_face, seg, end);
    run_start = end;
  }
  hb_buffer_destroy(buf);
  line->width = pen;
  // An empty line has shaped nothing, yet a caret or an empty row needs a height, so the first
  // run's font supplies it.
  if (line->ascent == 0 && !runs.empty()) {
    FontMetrics m = metrics(runs.front().font, size);
    line->ascent = m.ascent;
    line->descent = m.descent;
  }
  // Character boundaries: a character takes the pen position of the first
  // glyph of its cluster; characters inside a cluster share it.
  {
    // -1 marks bytes at which no cluster starts. A two-letter ligature followed by a glyph at 12
    // gives 0, -1, 12, and the boundaries become 0, 0, 12.
    std::vector<float> x_at(text.size() + 1, -1);
    for (auto& g : line->glyphs) {
      if (g.index < x_at.size() && (x_at[g.index] < 0 || g.x < x_at[g.index])) x_at[g.index] = g.x;
    }
    float last = 0;
    for (size_t i = 0; i < text.size(); i += char_length_at(text, i)) {
      if (x_at[i] >= 0) last = x_at[i];
      line->boundaries.push_back({i, last});
    }
    // Make positions follow the text order even where glyph offsets do not.
    for (size_t k = 1; k < line->boundaries.size(); ++k) {
      line->boundaries[k].second = std::max(line->boundaries[k].second, line->boundaries[k - 1].second);
    }
    // The closing boundary lets the end of the text be addressed, so even an empty line has one
    // entry.
    line->boundaries.push_back({text.size(), pen});
  }
  current_.emplace(std::move(key), line);
  return line;
}

WrappedLine TextSystem::wrap_line(std::string_view text, float size, std::span<const FontRun> runs,
                                  std::optional<float> width, float line_height) {
  WrappedLine out;
  out.line = shape_line(text, size, runs);
  out.line_height = line_height;
  // The 0.01 absorbs float rounding, so text that exactly fits its measured width stays on one
  // row.
  if (!width || out.line->width <= *width + 0.01f) return out;
  const auto& b = out.line->boundaries;
  size_t row_start_k = 0;
  size_t last_break = 0;  // boundary index where a new row may start; 0: none yet
  // For `aa bb` with characters 10 wide and a width of 35, k = 3 records a break after the space.
  // At k = 4 the row would reach 40, so it is cut at byte 3, and the second row holds 20.
  for (size_t k = 1; k < b.size(); ++k) {
    size_t prev_i = b[k - 1].first;
    char32_t prev = glyph_char_at(text, prev_i);
    char32_t cur = b[k].first < text.size() ? glyph_char_at(text, b[k].first) : 0;
    if (b[k].first < text.size() && (is_break_after(prev) || is_break_before(cur))) last_break = k;
    float row_x0 = b[row_start_k].second;
    // Spaces at the end of a row may hang past the edge.
    bool is_space = prev == ' ';
    if (!is_space && b[k].second - row_x0 > *width + 0.01f) {
      size_t brk;
      if (last_break > row_start_k && last_break < k) {
        brk = last_break;
      } else {
        // Cuts before the character that overflows. If that character is alone in its row it stays
        // there, so every cut moves forward.
        brk = k - 1 > row_start_k ? k - 1 : k;  // a word wider than the row breaks anywhere
      }
      // A row starting at the closing boundary would be empty.
      if (brk >= b.size() - 1) break;
      out.wrap_indices.push_back(b[brk].first);
      row_start_k = brk;
      last_break = 0;
    }
  }
  return out;
}

const AtlasTile* TextSystem::glyph_tile(FontId font_id, uint32_t glyph, float size, float subpixel_x) {
  // Glyphs are cached at four horizontal positions: 0.3 falls into step 1, a shift of 16/64 of a
  // pixel. Sizes are keyed in quarter pixels too, which keeps the number of tiles down.
  uint32_t sub = static_cast<uint32_t>(std::clamp(static_cast<int>(subpixel_x * 4), 0, 3));
  GlyphAtlas::Key key{font_id, glyph, static_cast<uint32_t>(std::lround(size * 4)), sub};
  if (auto* t = atlas_->find(key)) return t;
  const Font& font = impl_->fonts.at(font_id);
  // Empty tiles are cached as well, so a glyph that cannot be drawn is not tried again for each
  // frame.
  if (font.face == SIZE_MAX) return atlas_->insert(key, 0, 0, 0, 0, nullptr, 0);
  Face& face = *impl_->faces[font.face];
  impl_->set_size(face, size);
  FT_Face f = face.ft;
  // Embedded bitmaps are refused because the slant, bold and subpixel steps below work on
  // outlines, and all of them must come before rendering.
  if (FT_Load_Glyph(f, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0 ||
      f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    return atlas_->insert(key, 0, 0, 0, 0, nullptr, 0);
  }
  FT_Outline* outline = &f->glyph->outline;
  if (font.synth_italic) {
    // 0x366A is about 0.21 in 16.16 fixed point: a point 10 above the baseline moves 2.1 to the
    // right.
    FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
    FT_Outline_Transform(outline, &shear);
  }
  if (font.synth_bold) {
    // One thirty-second of the em in 1/64 pixels: at 16 pixels that is 32, half a pixel.
    FT_Pos strength = FT_MulFix(f->units_per_EM, f->size->metrics.y_scale) / 32;
    FT_Outline_Embolden(outline, strength);
  }
  FT_Outline_Translate(outline, static_cast<FT_Pos>(sub * 16), 0);
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return atlas_->insert(key, 0, 0, 0, 0, nullptr, 0);
  FT_Bitmap& bm = f->glyph->bitmap;
  // The bitmap belongs to the face's glyph slot and lasts only until the next glyph is loaded.
  // `pitch` is the distance between rows in bytes and may differ from the width.
  return atlas_->insert(key, static_cast<int>(bm.width), static_cast<int>(bm.rows), f->glyph->bitmap_left,
                        f->glyph->bitmap_top, bm.buffer, bm.pitch);
}

// A line not asked for during a whole frame drops out of the cache here. Holders of its shared
// pointer keep it alive.
void TextSystem::finish_frame() {
  previous_ = std::move(current_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  current_.clear();
}

}  // namespace gui

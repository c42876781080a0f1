/*
 * Collects the visible rectangle of each glyph in a scene, skipping other primitives and glyphs
 * cut away whole.
 */
#include "platform/gui/testing/painted.h"

#include <variant>

namespace gui::testing {

std::vector<Bounds> glyphs_within(const Scene& scene, const Bounds& area) {
  std::vector<Bounds> out;
  const float scale = scene.scale > 0 ? scene.scale : 1;
  for (const Primitive& p : scene.primitives()) {
    const auto* glyph = std::get_if<GlyphPrim>(&p.kind);
    if (glyph == nullptr) continue;
    // Glyph bounds are in device pixels and the mask in logical ones: at scale 2, x 20 and width
    // 10 become 10 and 5.
    const Bounds logical{{glyph->bounds.origin.x / scale, glyph->bounds.origin.y / scale},
                         {glyph->bounds.size.width / scale, glyph->bounds.size.height / scale}};
    const Bounds shown = logical.intersect(p.mask.bounds).intersect(area);
    if (!shown.empty()) out.push_back(shown);
  }
  return out;
}

}  // namespace gui::testing

// Where a frame's glyphs show once their content masks cut them: what
// tests of clipping look at.
#pragma once

#include <vector>

#include "platform/gui/geometry.h"
#include "platform/gui/scene.h"

namespace gui::testing {

// The visible part (logical pixels) of every glyph that shows in `area`.
std::vector<Bounds> glyphs_within(const Scene& scene, const Bounds& area);

}  // namespace gui::testing

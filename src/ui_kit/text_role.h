// Text roles: the size, line height, weight and family of every text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gui/element.h"

namespace ui_kit {

enum class Family {
  Display,
  Sans,
  Mono
};

struct TextRole {
  float size;
  float line_height;  // a multiple of the size
  uint16_t weight;    // 400, 500 or 600
  Family family;
};

inline constexpr TextRole DISPLAY{24, 1.2f, 600, Family::Display};
inline constexpr TextRole TITLE{18, 1.3f, 600, Family::Display};
inline constexpr TextRole HEADING{15, 1.35f, 600, Family::Sans};
inline constexpr TextRole BODY{13, 1.5f, 400, Family::Sans};
inline constexpr TextRole LABEL{12, 1.4f, 500, Family::Sans};
inline constexpr TextRole LABEL_STRONG{12, 1.4f, 600, Family::Sans};
inline constexpr TextRole CAPTION{11, 1.4f, 400, Family::Sans};
inline constexpr TextRole MONO{12, 1.45f, 400, Family::Mono};

// The family name text uses: the bundled one once registered, else DejaVu.
std::string family_name(Family family);

// Sets the element's text style from the role; weights other than 500 and
// 600 become 400.
gui::Block& role_style(gui::Block& element, const TextRole& role);
gui::Label& role_style(gui::Label& element, const TextRole& role);
gui::TextStyleRefinement role_refinement(const TextRole& role);

}  // namespace ui_kit

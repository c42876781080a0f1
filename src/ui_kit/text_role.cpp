#include "ui_kit/text_role.h"

#include "ui_kit/fonts.h"

namespace ui_kit {

std::string family_name(Family family) {
  bool bundled = BUNDLED.load(std::memory_order_acquire);
  switch (family) {
    case Family::Display:
      return bundled ? "Archivo" : "DejaVu Sans";
    case Family::Sans:
      return bundled ? "IBM Plex Sans" : "DejaVu Sans";
    case Family::Mono:
      return bundled ? "IBM Plex Mono" : "DejaVu Sans Mono";
  }
  return "DejaVu Sans";
}

gui::TextStyleRefinement role_refinement(const TextRole& role) {
  gui::TextStyleRefinement r;
  r.size = role.size;
  r.line_height = role.line_height;
  r.weight = (role.weight == 500 || role.weight == 600) ? role.weight : uint16_t{400};
  r.family = family_name(role.family);
  return r;
}

gui::Block& role_style(gui::Block& element, const TextRole& role) {
  auto r = role_refinement(role);
  auto& t = element.text_style();
  t.size = r.size;
  t.line_height = r.line_height;
  t.weight = r.weight;
  t.family = std::move(r.family);
  return element;
}

gui::Label& role_style(gui::Label& element, const TextRole& role) {
  auto r = role_refinement(role);
  auto& t = element.refinement();
  t.size = r.size;
  t.line_height = r.line_height;
  t.weight = r.weight;
  t.family = std::move(r.family);
  return element;
}

}  // namespace ui_kit

#include "ui_kit/motion.h"

namespace ui_kit::motion {

gui::Animation arriving() { return gui::Animation{std::chrono::milliseconds(180), gui::ease_out_quint}; }

gui::Block sheet_motion(gui::Window& window, gui::Block element, const std::string& name, bool leaving) {
  // A new key per direction: each direction plays once, from its start.
  float p = window.animation(name + (leaving ? "/1" : "/0"), arriving());
  if (!leaving) {
    element.opacity(p).paint_offset({0, (1 - p) * 8});
    return element;
  }
  element.opacity(1 - p).paint_offset({0, p * 8});
  element.child(gui::block().id(name + "-shield").absolute().inset(0).occlude());
  return element;
}

}  // namespace ui_kit::motion

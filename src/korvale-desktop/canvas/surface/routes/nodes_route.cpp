#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/nodes/text_edit.h"
#include "korvale-desktop/canvas/surface/routes/routes.h"

namespace korvale_desktop::canvas::surface {

// A note or project file edited in place holds its own focus and input:
// what the input method commits or composes goes to the edit, and the
// surface then takes up what the edit is.
void connect_nodes(CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
  s.nodes().edit_focus = cx.focus_handle();
  s.nodes().canvas_focus = s.focus().canvas();
  s.nodes().edit_input = nodes::make_edit_input(s.ports().text_input, [weak = cx.weak(), app = &cx.app()] {
    weak.update(*app, [](CanvasSurface& s, gui::Cx<CanvasSurface>& cx) {
      s.mark_text({});
      s.nodes().sync_edit(s.ports().edit.get());
      cx.notify();
    });
  });
}

}  // namespace korvale_desktop::canvas::surface

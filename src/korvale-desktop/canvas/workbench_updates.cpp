// Steps the workbench runs on an open canvas view, each inside an update of
// the view on the UI thread.
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

void CanvasView::close_down() {
  (void)flush();
  // A removed canvas must not come back as a file through a later edit or a
  // write still queued for it.
  session_.read_only = true;
  drop_remote_sync();
}

}  // namespace korvale_desktop::canvas

// Steps the workbench runs on an open canvas view, each inside an update of
// the view on the UI thread.
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/host_copy/host_copy.h"

namespace korvale_desktop::canvas {

void CanvasView::close_down() {
  (void)flush();
  // A removed canvas must not come back as a file through a later edit or a
  // write still queued for it.
  session_.read_only = true;
  host_copy_->drop();
}

}  // namespace korvale_desktop::canvas

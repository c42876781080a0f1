/*
 * Answers each request for a note's file path with an error, whatever the id.
 */
#include "korvale-desktop/canvas/canvas_view.h"

namespace korvale_desktop::canvas {

std::expected<std::filesystem::path, std::string> CanvasView::note_file(NodeId) const {
  return std::unexpected("note files are not kept yet");
}

}  // namespace korvale_desktop::canvas

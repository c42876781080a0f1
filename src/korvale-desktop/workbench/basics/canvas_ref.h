#pragma once

#include <string>

namespace korvale_desktop::workbench {

// The pair that names a canvas of the sidebar.
struct CanvasRef {
  std::string workspace;
  std::string canvas;
  friend bool operator==(const CanvasRef&, const CanvasRef&) = default;
};

}  // namespace korvale_desktop::workbench

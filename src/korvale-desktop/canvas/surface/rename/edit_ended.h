// What an in-place edit that ended asks of the surface: its field is gone
// and the canvas has the keys; the surface says why a refused title or
// words stayed as they were, and draws the canvas afresh.
#pragma once

#include <optional>
#include <string>

namespace korvale_desktop::canvas::surface::rename {

struct Ended {
  std::optional<std::string> refused;
};

}  // namespace korvale_desktop::canvas::surface::rename

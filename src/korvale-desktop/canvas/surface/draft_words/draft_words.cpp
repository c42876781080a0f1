/*
 * Picks a draft's status line and start entry from the same layer flag, so the two agree on
 * whether a layer is named.
 */
#include "korvale-desktop/canvas/surface/draft_words/draft_words.h"

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {

std::string draft_status(bool layer_shown, const std::optional<std::string>& machine) {
  // A shown layer wins: with a machine given too, its name is left out.
  if (layer_shown) return "Draft in this layer · right-click → Start in this layer";
  if (machine) return fmt::format("Draft · right-click → Start to run it on {}", *machine);
  return "Draft · right-click → Start to run it";
}

std::string_view start_draft_label(bool layer_shown) { return layer_shown ? kStartInLayer : kStart; }

}  // namespace korvale_desktop::canvas::surface

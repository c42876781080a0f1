// The command palette over the canvas: a query field with the best matches
// under it, opened by "canvas::OpenPalette" from the canvas and from an
// entered terminal; it takes Up, Down, Enter, Escape and row clicks, and
// closes when its field loses the keyboard. Its entries are built afresh
// from the canvas state; running one closes the palette first, then runs
// the command on the surface's operations and overlays (palette_run.cpp,
// sound_entries.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/canvas/canvas_minimap.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::canvas::surface {
class CanvasSurface;
}

namespace korvale_desktop::canvas::surface::palette {

// The open palette.
struct Shown {
  gui::Handle<ui_kit::text_field::TextField> field;
  size_t selected = 0;  // the highlighted row among the matches
  // The (id, name) pairs of the arrangements when it opened.
  std::vector<std::pair<std::string, std::string>> arrangements;
  gui::Subscription events;
};

class CommandPalette {
 public:
  void open(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // Opens it with a query typed in.
  void open_with(CanvasSurface& s, gui::Window& window, std::string_view query, gui::Cx<CanvasSurface>& cx);
  void close(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  bool is_open() const { return current.has_value(); }
  // Its entries, and the matches of the query best first.
  std::vector<CommandEntry> all_entries(CanvasSurface& s, gui::App& app);
  std::vector<CommandEntry> ranked(CanvasSurface& s, gui::App& app);
  void arrow(CanvasSurface& s, bool down, gui::Cx<CanvasSurface>& cx);
  // Runs the highlighted match.
  void run(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  void run_command(CanvasSurface& s, const Command& command, gui::Window& window, gui::Cx<CanvasSurface>& cx);
  // The minimap mode in force, which the minimap entries follow.
  app_core::canvas::minimap::MinimapMode minimap_mode(CanvasSurface& s);
  // The sound entries: the settings in force (none before the cue state
  // was made) and what running one does.
  std::optional<SoundState> sound(CanvasSurface& s);
  void run_sound(CanvasSurface& s, const Command& command, gui::Cx<CanvasSurface>& cx);
  std::optional<gui::Element> view(CanvasSurface& s, gui::Window& window, gui::Cx<CanvasSurface>& cx);

  std::optional<Shown> current;
};

}  // namespace korvale_desktop::canvas::surface::palette

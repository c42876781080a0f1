// The command palette over the canvas: a query field with the best matches
// under it, opened by "canvas::OpenPalette" from the canvas and from an
// entered terminal; it takes Up, Down, Enter, Escape and row clicks, and
// closes when its field loses the keyboard. Its entries are built afresh
// from the canvas state and what the overlays beside it show; running one
// closes the palette first. The palette runs what its own ports can (the
// window's actions, a note's save, the agent sheet, the audit export, the
// sandbox trust, the sound cues: palette_run.cpp, sound_entries.cpp); every
// other command goes back to the surface, which carries it out on its
// operations and overlays. What its handlers ask of the surface comes back
// as a PaletteEvent through the Reach it is handed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/canvas/canvas_minimap.h"
#include "korvale-desktop/canvas/surface/palette/palette_entries.h"
#include "korvale-desktop/canvas/surface/ports/overlay_reach.h"
#include "platform/gui/element.h"
#include "platform/gui/window.h"
#include "ui_kit/text_field.h"

namespace korvale_desktop::desk::sound {
class Cues;
}
namespace korvale_desktop::canvas::surface {
class AgentMenuPort;
class AgentSheetPort;
class DocumentPort;
class EditPort;
class LayerPort;
class PaletteFactsPort;
class WelcomePort;
}  // namespace korvale_desktop::canvas::surface

namespace korvale_desktop::canvas::surface::palette {

// The ports the palette reads; any but the document may be missing.
struct PalettePorts {
  std::shared_ptr<DocumentPort> document;
  std::shared_ptr<AgentMenuPort> agents;
  std::shared_ptr<PaletteFactsPort> facts;
  std::shared_ptr<WelcomePort> welcome;
  std::shared_ptr<LayerPort> layers;
  std::shared_ptr<EditPort> edit;
  std::shared_ptr<AgentSheetPort> agent_sheet;
  std::shared_ptr<desk::sound::Cues> sound;
};

// What the overlays beside the palette show now, which its entries follow.
struct Neighbours {
  app_core::canvas::minimap::MinimapMode minimap = app_core::canvas::minimap::MinimapMode::Auto;
  bool library_shown = false;
  std::vector<LayerChip> layers;
};

// The open palette.
struct Shown {
  gui::Handle<ui_kit::text_field::TextField> field;
  size_t selected = 0;  // the highlighted row among the matches
  // The (id, name) pairs of the arrangements when it opened.
  std::vector<std::pair<std::string, std::string>> arrangements;
  gui::Subscription events;
};

// What the palette asks of the surface. It opened: the context menu and
// the layer menu close. It closed: the keys go back to the entered
// terminal, else the canvas. An entry chose a command: the surface runs it
// (run_command first, then what is left), after the keys went back.
struct PaletteEvent {
  bool opened = false;
  bool closed = false;
  std::optional<Command> chosen;
};

// What running a command leaves to the surface: a notice to show, or the
// command itself, which the palette's ports cannot carry out.
struct Said {
  std::string notice;
};
using Outcome = std::variant<Said, Command>;

class CommandPalette {
 public:
  explicit CommandPalette(PalettePorts ports = {}) : ports_(std::move(ports)) {}

  // `arrangements_folder`: where the arrangements are read from, none
  // without one. Opening an open palette gives its field the keys again.
  std::optional<PaletteEvent> open(const std::optional<std::filesystem::path>& arrangements_folder, gui::Window& window,
                                   gui::App& app);
  // Opens it with a query typed in.
  std::optional<PaletteEvent> open_with(const std::optional<std::filesystem::path>& arrangements_folder,
                                        std::string_view query, gui::Window& window, gui::App& app);
  // True when it was open (and is closed now).
  bool close();
  bool is_open() const { return current.has_value(); }
  // Its entries, and the matches of the query best first.
  std::vector<CommandEntry> all_entries();
  std::vector<CommandEntry> ranked(gui::App& app);
  void arrow(bool down, gui::App& app);
  // Closes it and chooses the highlighted match.
  std::optional<PaletteEvent> run(gui::App& app);
  // Runs what the palette's own ports can; the rest is left to the surface.
  std::optional<Outcome> run_command(const Command& command, gui::Window& window, gui::App& app);
  // The minimap mode in force, which the minimap entries follow.
  app_core::canvas::minimap::MinimapMode minimap_mode() const;
  // The sound entries: the settings in force (none before the cue state
  // was made) and what running one does.
  std::optional<SoundState> sound() const;
  std::optional<Outcome> run_sound(const Command& command);
  std::optional<gui::Element> view(gui::Window& window, gui::App& app);

  std::optional<Shown> current;
  std::function<Neighbours()> neighbours;              // set by the surface that shows the palette
  surface::Reach<CommandPalette, PaletteEvent> reach;  // (as above)

 private:
  std::optional<PaletteEvent> field_event(const ui_kit::text_field::TextFieldEvent& e, gui::App& app);

  PalettePorts ports_;
};

}  // namespace korvale_desktop::canvas::surface::palette

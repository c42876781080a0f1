// The canvas surface's overlays and parts, each a class of its sub-folder
// that owns its state, drawing and events and is handed its ports (never
// the surface). SurfaceOverlays makes them in order from the surface's
// ports and holds them for its life (overlays.cpp); the surface is one, so
// callers reach them as surface.menu(), surface.palette() and so on.
#pragma once

#include <memory>

#include "korvale-desktop/canvas/surface/surface_ports.h"

namespace korvale_desktop::canvas::paint {
struct Frame;
}

namespace korvale_desktop::canvas::surface {

namespace find {
class TerminalFind;
}
namespace palette {
class CommandPalette;
struct Command;
}  // namespace palette
namespace library {
class ArrangementLibrary;
}
namespace banners {
class Banners;
}
namespace welcome {
class WelcomeCard;
}
namespace composer {
class ComposerOverlay;
}
namespace usage_panel {
class UsageOverlay;
}
namespace layer_chip {
class LayerChipOverlay;
}
namespace rename {
class Rename;
class Words;
struct Ended;
}  // namespace rename
namespace minimap {
class Minimap;
}
namespace menu {
class MenuOverlay;
}
namespace needs_you_list {
class NeedsYouList;
}
namespace nodes {
class NodeEntry;
}
namespace node_focus {
class NodeFocus;
}

class SurfaceOverlays {
 public:
  find::TerminalFind& find() const;
  palette::CommandPalette& palette() const;
  library::ArrangementLibrary& library() const;
  banners::Banners& banners() const;
  welcome::WelcomeCard& welcome() const;
  composer::ComposerOverlay& composer() const;
  usage_panel::UsageOverlay& usage() const;
  layer_chip::LayerChipOverlay& layers() const;
  rename::Rename& rename() const;
  rename::Words& words() const;
  minimap::Minimap& minimap() const;
  menu::MenuOverlay& menu() const;
  needs_you_list::NeedsYouList& needs_you() const;
  nodes::NodeEntry& nodes() const;
  node_focus::NodeFocus& node_focus() const;

 protected:
  explicit SurfaceOverlays(const SurfacePorts& ports);
  ~SurfaceOverlays();
  // Escape and a press end at the layer chip's menu or the usage chip's
  // panel when they closed one.
  static bool closed_chip_popup(bool layer_menu, bool usage_panel) { return layer_menu || usage_panel; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace korvale_desktop::canvas::surface

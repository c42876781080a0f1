// The names of the canvas surface's overlays and parts, each a class of its
// sub-folder that owns its state, drawing and events; the surface holds
// them all for its life (surface.cpp) and hands each operation itself.
#pragma once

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

}  // namespace korvale_desktop::canvas::surface

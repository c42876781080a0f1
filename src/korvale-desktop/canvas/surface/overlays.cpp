/*
 * Builds the canvas surface's overlays and input parts from one set of ports and hands out
 * references to them. The parts live together in a single heap object, so the concrete overlay
 * types are needed here to build and destroy them. They have no links to each other in this code;
 * what they share is the ports, above all the document port, which is passed to each of them. A
 * change one part makes through that port is therefore what the others read next.
 */
#include "korvale-desktop/canvas/surface/overlays.h"
#include "korvale-desktop/canvas/surface/banners/banners_overlay.h"
#include "korvale-desktop/canvas/surface/composer/composer_overlay.h"
#include "korvale-desktop/canvas/surface/find/terminal_find.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_chip_overlay.h"
#include "korvale-desktop/canvas/surface/library/arrangement_library.h"
#include "korvale-desktop/canvas/surface/menu/menu_overlay.h"
#include "korvale-desktop/canvas/surface/minimap/minimap.h"
#include "korvale-desktop/canvas/surface/needs_you_list/needs_you_list.h"
#include "korvale-desktop/canvas/surface/node_focus/node_focus.h"
#include "korvale-desktop/canvas/surface/nodes/node_entry.h"
#include "korvale-desktop/canvas/surface/palette/command_palette.h"
#include "korvale-desktop/canvas/surface/rename/rename.h"
#include "korvale-desktop/canvas/surface/rename/words.h"
#include "korvale-desktop/canvas/surface/usage/usage_overlay.h"
#include "korvale-desktop/canvas/surface/welcome/welcome.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_card.h"

namespace korvale_desktop::canvas::surface {

// The overlays and parts, in the order they are made.
struct SurfaceOverlays::Held {
  // Members are built in declaration order whatever the order of this list, so keep the two the
  // same. Arguments without a field name, such as the menu's, are matched by position. The
  // document port must not be null: NodeEntry and NodeFocus dereference it unchecked, whereas
  // NodeEntry tests its edit and portal ports before use.
  explicit Held(const SurfacePorts& ports)
      : find(ports.terminals, ports.document),
        palette({.document = ports.document,
                 .agents = ports.agents,
                 .facts = ports.palette_facts,
                 .welcome = ports.welcome,
                 .layers = ports.layers,
                 .edit = ports.edit,
                 .agent_sheet = ports.agent_sheet,
                 .sound = ports.sound}),
        library(ports.arrangements, ports.team, ports.document),
        banners(ports.banners, ports.needs_you, ports.document),
        welcome(ports.welcome, ports.document),
        composer(ports.composer, ports.document),
        usage(ports.usage, ports.document, ports.telemetry),
        layers(ports.layers, ports.document),
        rename(ports.document, ports.portals),
        words(ports.words, ports.document),
        minimap(ports.document, ports.settings),
        menu({ports.document, ports.terminals, ports.agents, ports.layers, ports.file_menu, ports.edit,
              ports.agent_sheet, ports.portals}),
        needs_you(ports.needs_you, ports.document),
        nodes(ports.document, ports.edit, ports.portals),
        node_focus(ports.document, ports.edit) {}
  find::TerminalFind find;
  palette::CommandPalette palette;
  library::ArrangementLibrary library;
  banners::Banners banners;
  welcome::WelcomeCard welcome;
  composer::ComposerOverlay composer;
  usage_panel::UsageOverlay usage;
  layer_chip::LayerChipOverlay layers;
  rename::Rename rename;
  rename::Words words;
  minimap::Minimap minimap;
  menu::MenuOverlay menu;
  needs_you_list::NeedsYouList needs_you;
  // Carries state between events: press_node_body records the portal or file entered, and
  // node_key_down reads it to route a later key. Presses and keys must therefore reach this same
  // instance, not a copy.
  nodes::NodeEntry nodes;
  // Recalling a view writes the camera in the document's controller, the one `nodes` uses for its
  // hit tests.
  node_focus::NodeFocus node_focus;
};

SurfaceOverlays::SurfaceOverlays(const SurfacePorts& ports) : held_(std::make_unique<Held>(ports)) {}

// Defaulted here, where Held is complete, because the unique_ptr must be able to delete it.
// Members go in reverse order, `node_focus` first and `find` last.
SurfaceOverlays::~SurfaceOverlays() = default;

// These accessors are const yet return mutable references, since constness does not pass through
// the unique_ptr. The references are valid only while Held lives.
find::TerminalFind& SurfaceOverlays::find() const { return held_->find; }
palette::CommandPalette& SurfaceOverlays::palette() const { return held_->palette; }
library::ArrangementLibrary& SurfaceOverlays::library() const { return held_->library; }
banners::Banners& SurfaceOverlays::banners() const { return held_->banners; }
welcome::WelcomeCard& SurfaceOverlays::welcome() const { return held_->welcome; }
composer::ComposerOverlay& SurfaceOverlays::composer() const { return held_->composer; }
usage_panel::UsageOverlay& SurfaceOverlays::usage() const { return held_->usage; }
layer_chip::LayerChipOverlay& SurfaceOverlays::layers() const { return held_->layers; }
rename::Rename& SurfaceOverlays::rename() const { return held_->rename; }
rename::Words& SurfaceOverlays::words() const { return held_->words; }
minimap::Minimap& SurfaceOverlays::minimap() const { return held_->minimap; }
menu::MenuOverlay& SurfaceOverlays::menu() const { return held_->menu; }
needs_you_list::NeedsYouList& SurfaceOverlays::needs_you() const { return held_->needs_you; }
nodes::NodeEntry& SurfaceOverlays::nodes() const { return held_->nodes; }
node_focus::NodeFocus& SurfaceOverlays::node_focus() const { return held_->node_focus; }

}  // namespace korvale_desktop::canvas::surface

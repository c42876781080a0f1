// The ports a canvas surface is given: the document and the terminals it
// always has, and the narrow ones it uses where given. A port not given is
// a part of the canvas that is not there: its overlay is not drawn, its
// entries are not offered and its keys do nothing.
//
//   auto ports = ports_of(view_port, terminals, composer);
//   ports.usage = usage;
//   auto surface = cx.create<surface::CanvasSurface>(std::move(ports));
#pragma once

#include <memory>
#include <type_traits>

#include "korvale-desktop/canvas/surface/banners/banner_port.h"
#include "korvale-desktop/canvas/surface/composer/composer_port.h"
#include "korvale-desktop/canvas/surface/layer_chip/layer_port.h"
#include "korvale-desktop/canvas/surface/ports/agent_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/agent_sheet_port.h"
#include "korvale-desktop/canvas/surface/ports/arrangement_port.h"
#include "korvale-desktop/canvas/surface/ports/document_port.h"
#include "korvale-desktop/canvas/surface/ports/edit_port.h"
#include "korvale-desktop/canvas/surface/ports/file_menu_port.h"
#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "korvale-desktop/canvas/surface/ports/node_frame_port.h"
#include "korvale-desktop/canvas/surface/ports/palette_facts_port.h"
#include "korvale-desktop/canvas/surface/ports/portal_port.h"
#include "korvale-desktop/canvas/surface/ports/share_port.h"
#include "korvale-desktop/canvas/surface/ports/terminal_port.h"
#include "korvale-desktop/canvas/surface/ports/text_input_port.h"
#include "korvale-desktop/canvas/surface/ports/words_port.h"
#include "korvale-desktop/canvas/surface/usage/usage_port.h"
#include "korvale-desktop/canvas/surface/welcome/welcome_port.h"

namespace korvale_desktop::cloud::team {
class Team;
}
namespace korvale_desktop::desk::sound {
class Cues;
}
namespace korvale_desktop::cloud::telemetry {
struct Telemetry;
}
namespace korvale_desktop::desk::settings {
class Store;
}

namespace korvale_desktop::canvas::surface {

struct SurfacePorts {
  std::shared_ptr<DocumentPort> document;   // always
  std::shared_ptr<TerminalPort> terminals;  // always
  std::shared_ptr<ComposerPort> composer;   // none: Ctrl+Enter opens no composer
  std::shared_ptr<LayerPort> layers;
  std::shared_ptr<AgentMenuPort> agents;
  std::shared_ptr<AgentSheetPort> agent_sheet;
  std::shared_ptr<WordsPort> words;
  std::shared_ptr<PaletteFactsPort> palette_facts;
  std::shared_ptr<NeedsYouPort> needs_you;
  std::shared_ptr<BannerPort> banners;
  std::shared_ptr<WelcomePort> welcome;
  std::shared_ptr<SharePort> share;
  std::shared_ptr<EditPort> edit;
  std::shared_ptr<FileMenuPort> file_menu;
  std::shared_ptr<TextInputPort> text_input;
  std::shared_ptr<NodeFramePort> frames;
  std::shared_ptr<PortalPort> portals;
  std::shared_ptr<ArrangementPort> arrangements;
  std::shared_ptr<UsagePort> usage;
  // The organisation the arrangement library shares with; none: nothing is
  // shared.
  std::shared_ptr<cloud::team::Team> team;
  // The sound cues the palette turns on and off; none: they did not start.
  std::shared_ptr<desk::sound::Cues> sound;
  // Where the surface's usage events are recorded; none: nowhere.
  std::shared_ptr<cloud::telemetry::Telemetry> telemetry;
  // The desktop's preferences, where the minimap mode is kept; none: the
  // mode is automatic and a change is not kept.
  std::shared_ptr<desk::settings::Store> settings;
};

// The document port and every narrow port the same object implements, with
// the terminals and the composer.
template <class Document>
SurfacePorts ports_of(const std::shared_ptr<Document>& document, std::shared_ptr<TerminalPort> terminals,
                      std::shared_ptr<ComposerPort> composer = nullptr) {
  SurfacePorts ports{.document = document, .terminals = std::move(terminals), .composer = std::move(composer)};
  auto take = [&]<class Port>(std::shared_ptr<Port>& slot) {
    if constexpr (std::is_base_of_v<Port, Document>) slot = document;
  };
  take(ports.layers);
  take(ports.agents);
  take(ports.agent_sheet);
  take(ports.words);
  take(ports.palette_facts);
  take(ports.needs_you);
  take(ports.banners);
  take(ports.welcome);
  take(ports.share);
  take(ports.edit);
  take(ports.file_menu);
  take(ports.text_input);
  take(ports.frames);
  take(ports.portals);
  take(ports.arrangements);
  take(ports.usage);
  return ports;
}

}  // namespace korvale_desktop::canvas::surface

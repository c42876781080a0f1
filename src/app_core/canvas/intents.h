#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "app_core/canvas/command.h"
#include "app_core/canvas/core.h"
#include "app_core/canvas/geometry.h"
#include "model/workspace_document.h"

// Where the desktop puts nodes it adds by itself, and what an agent's
// canvas intent asks for. Pure: the document is only read.
namespace app_core::intents {

// What issues canvas commands without caring for their events: the agents'
// canvas intents and the canvas view's terminal upkeep.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual Outcome run(AppCommand command) = 0;
};

// A free frame of the given size near the anchor: the first spot on eight
// rings of twelve directions around it that clears every node by 24 units,
// else right of the rightmost node at the anchor's height. Corners snap to
// the grid; the size is returned as given.
Rect place_near(const model::WorkspaceDocument& document, Rect anchor, float width, float height);

// Where a node the user asks for at a spot lands: the wanted frame (its
// corner snapped to the grid) when it clears every node by 24 units; else
// the free frame nearest to it whose edges line up with the wanted spot or
// lie just past a node close by, so it lands beside its neighbours instead
// of on them; else place_near around the wanted frame.
Rect place_at(const model::WorkspaceDocument& document, Rect wanted);

// The terminal an agent asks for by program name.
struct PlainShell {
  friend bool operator==(const PlainShell&, const PlainShell&) = default;
};
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
using PresetAnswer = std::variant<PlainShell, model::node::AgentPreset, Unknown>;

// "shell" and the seven agents' keys, exactly; anything else is Unknown.
PresetAnswer preset(std::string_view name);

}  // namespace app_core::intents

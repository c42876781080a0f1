// The one-line text that names a node for assistive technology (the
// accessibility tree, the canvas's name, the minimap's entries): its kind,
// title, the agent's state and why its terminal did not start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_wire/attention.h"
#include "model/workspace_document.h"

namespace korvale_desktop::canvas::surface {

// What the canvas knows of a node beyond the document.
struct LabelFacts {
  std::optional<host_wire::attention::State> state;  // as the host reported it
  bool unsaved = false;  // a note or project file holds edits not saved
  std::optional<std::string> start_note;  // why its terminal could not start
};

// "Terminal", "Note with unsaved changes", "Drawing", ...
std::string_view kind_word(model::NodeKind kind, bool unsaved);
// "working", "needs you", ...
std::string_view state_word(host_wire::attention::State state);
// "{kind} {title}", then ", {state}" and ", can't start: {note}"; never
// empty.
std::string node_label(const model::StoredNode& node, const LabelFacts& facts);

}  // namespace korvale_desktop::canvas::surface

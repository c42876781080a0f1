#pragma once

#include <optional>
#include <string_view>

#include "model/connections.h"
#include "model/node.h"

// Small checks the canvas commands share with their neighbours.
namespace app_core {

// "#rrggbb": exactly seven bytes, "#" and six hexadecimal digits of either
// case. Colours are stored as given.
bool is_hex_color(std::string_view text);

// A path relative to the project that stays inside it: not empty, no
// leading "/", no backslash or ":" anywhere, no empty or ".." segment ("."
// is allowed).
bool relative_path(std::string_view path);

// Which pairs of kinds may be wired, and what the wire grants: one end must
// be a terminal; terminal–terminal is a peer wire, a terminal with a note or
// file node context, with a portal portal; nothing else may be connected.
std::optional<model::ConnectionKind> connection_kind(model::NodeKind source, model::NodeKind target);

}  // namespace app_core

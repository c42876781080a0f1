#pragma once

#include <optional>
#include <string>
#include <string_view>

// The address of an agent's terminal, "project:canvas:terminal" on a
// canvas's base layer and "project:canvas@layer:terminal" on another layer,
// and the texts derived from it that name its layer and its tasks.
//
//   auto peer = PeerId::parse("ws:c@fix:7");  // project ws, canvas c, layer fix, terminal 7
//   peer->layer_key();                        // "ws:c@fix"
//
// Plain values; any thread.
namespace usage_stats::attribute {

struct PeerId {
  std::string project;               // never empty
  std::string canvas;                // never empty
  std::optional<std::string> layer;  // absent on the base layer; may be empty
  std::string terminal;              // never empty; may hold further colons

  // Absent when there is no second colon or the project, canvas or terminal
  // would be empty.
  static std::optional<PeerId> parse(std::string_view text);

  // "project:canvas@layer", with "base" for the base layer: the text task
  // events carry as their layer key.
  std::string layer_key() const;
  // The layer key, ":" and the terminal: a base-layer peer spelt with "@base".
  std::string full() const;
  // The peer id as its parts give it: "@layer" only when there is a layer.
  std::string written() const;

  friend bool operator==(const PeerId&, const PeerId&) = default;
};

// The word that stands for a missing layer in layer keys and attributions.
inline constexpr std::string_view kBaseLayer = "base";

}  // namespace usage_stats::attribute

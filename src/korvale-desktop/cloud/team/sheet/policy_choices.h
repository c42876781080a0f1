// The choices of the team sheet's policy editor: the agents a policy can
// allow, and the comma-separated list fields read as policy lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvale_desktop::cloud::team {

// (id, label) of every built-in agent, in the manifests' order; empty when
// the manifests do not load.
std::vector<std::pair<std::string, std::string>> presets();

// Pieces between "," and line feeds, trimmed, empty ones dropped; none
// when nothing is left (the policy then restricts nothing).
std::optional<std::vector<std::string>> list(std::string_view text);

}  // namespace korvale_desktop::cloud::team

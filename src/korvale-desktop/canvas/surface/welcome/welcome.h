#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/canvas/canvas_camera.h"
#include "model/agent.h"
#include "ui_tokens/palette.h"

// The welcome card of an empty canvas: the three steps of working with
// agents, one-click chips that add a shell or an agent in the middle of
// the visible canvas, and help installing a missing agent program. The
// document gives the facts afresh on every render; the surface draws them
// (welcome_view.cpp). The pure rules are here.
namespace korvale_desktop::canvas::surface {

// One offered agent and, when it is not installed, how to get it.
struct WelcomeAgent {
  model::node::AgentPreset preset;
  bool installed = false;
  // Its machine has not said whether it has it (not reached yet).
  bool unknown = false;
  std::optional<std::string> hint;  // "Install it with: {}"
  std::optional<std::string> copy;  // what pressing the chip copies
  friend bool operator==(const WelcomeAgent&, const WelcomeAgent&) = default;
};

struct WelcomeFacts {
  // A canvas kept on another machine: its host (less "wsl:") and folder.
  std::optional<std::string> remote_host;
  std::string remote_root;
  // A project's own folder on this computer, which its agents work in;
  // empty on a canvas of no folder or of the home folder, which offers to
  // open one.
  std::string project_root;
  std::vector<WelcomeAgent> agents;  // in the order they are offered
  bool checking = false;             // a look for installed programs runs
  friend bool operator==(const WelcomeFacts&, const WelcomeFacts&) = default;
};

// The card's label and element key of a kind: "Claude Code", "claude_code".
std::string_view welcome_label(const model::node::AgentPreset& preset);
std::string_view welcome_key(const model::node::AgentPreset& preset);

// The host alias as the card names it: without a leading "wsl:".
std::string welcome_host(std::string_view alias);

// The install hint and copy text of a missing agent on this computer, from
// its manifest's Unix install command, else its install page.
struct InstallHelp {
  std::optional<std::string> hint;
  std::optional<std::string> copy;
  friend bool operator==(const InstallHelp&, const InstallHelp&) = default;
};
InstallHelp install_help(const std::optional<std::string>& unix_command, const std::optional<std::string>& docs_page);

// The shell chip's dot: dark green on a light canvas, light green on a dark
// one (WCAG relative luminance above 0.5 is light).
ui_tokens::Color shell_dot(ui_tokens::Color canvas);

// Where a node added from the card goes: its top-left corner 240 units left
// of and 220 above the centre of the visible area of `size` window pixels.
app_core::Point welcome_place(const app_core::canvas::Camera& camera, float width, float height);

// How long a copied install text is shown as copied.
inline constexpr std::chrono::seconds kCopiedFor{2};

// Whether the chip of `preset` shows as just copied at `now`.
bool just_copied(
    const std::optional<std::pair<model::node::AgentPreset, std::chrono::steady_clock::time_point>>& copied,
    const model::node::AgentPreset& preset, std::chrono::steady_clock::time_point now);

}  // namespace korvale_desktop::canvas::surface

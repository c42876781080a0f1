/*
 * Works out the words, colour, position and timing that the welcome card shows, each from its
 * arguments alone. Nothing here keeps state: the caller passes in the canvas colour, the camera or
 * the time of the last copy, and asks again on each render, so an answer is only as fresh as what
 * was passed in.
 */
#include "korvale-desktop/canvas/surface/welcome/welcome.h"

#include <cmath>

#include <fmt/format.h>

namespace korvale_desktop::canvas::surface {
namespace {

namespace preset = model::node::preset;

double linear(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string_view welcome_label(const model::node::AgentPreset& preset) { return preset.label(); }

std::string_view welcome_key(const model::node::AgentPreset& preset) { return preset.key(); }

std::string welcome_host(std::string_view alias) {
  if (alias.starts_with("wsl:")) alias.remove_prefix(4);
  return std::string(alias);
}

InstallHelp install_help(const std::optional<std::string>& unix_command, const std::optional<std::string>& docs_page) {
  // An empty string counts as no command, so the page gets its turn; with neither, hint and copy
  // both stay unset.
  if (unix_command && !unix_command->empty()) {
    return {fmt::format("Install it with: {}", *unix_command), *unix_command};
  }
  if (docs_page && !docs_page->empty()) return {fmt::format("Install it from {}", *docs_page), *docs_page};
  return {};
}

ui_tokens::Color shell_dot(ui_tokens::Color canvas) {
  const double luminance = 0.2126 * linear(ui_tokens::red(canvas)) + 0.7152 * linear(ui_tokens::green(canvas)) +
                           0.0722 * linear(ui_tokens::blue(canvas));
  return luminance > 0.5 ? 0x3F7A52FFu : 0x8FC6A0FFu;
}

app_core::Point welcome_place(const app_core::canvas::Camera& camera, float width, float height) {
  // Dividing by zoom turns window pixels into canvas units before halving, so zoom must not be
  // zero.
  return {camera.x + width / camera.zoom / 2 - 240, camera.y + height / camera.zoom / 2 - 220};
}

bool just_copied(const std::optional<std::pair<model::node::AgentPreset, std::chrono::steady_clock::time_point>>& copied,
                 const model::node::AgentPreset& preset, std::chrono::steady_clock::time_point now) {
  // The whole preset is compared, not just its kind.
  if (!copied || !(copied->first == preset)) return false;
  return now < copied->second || now - copied->second < kCopiedFor;
}

}  // namespace korvale_desktop::canvas::surface

// The refresh pass's portal step: what the portal pump learned about the
// pages of this canvas's portals. A failed tab operation becomes the
// notice, a popup window becomes a portal node beside its parent that then
// takes over the popup's page, and a page that closed itself removes its
// node.
#include "korvale-desktop/canvas/portals/portal_nodes.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "app_core/canvas/intents.h"
#include "app_core/names.h"
#include "diag/logging.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

namespace korvale_desktop::canvas {

namespace {

namespace cmd = app_core::command;
using model::NodeId;
constexpr std::string_view kLog = "canvas";
constexpr float kPopupWidth = 720;
constexpr float kPopupHeight = 456;

// The node id that follows the canvas's prefix of a pump key, when the rest
// is one ("+" allowed before the digits).
std::optional<NodeId> node_in_key(std::string_view key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  std::string_view digits = key.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return NodeId{value};
}

// "{parent} #2", "#3", ...: the first that no portal of the canvas is
// titled, whatever the letter case.
std::string popup_title(const model::WorkspaceDocument& doc, const std::string& parent) {
  for (unsigned n = 2;; ++n) {
    std::string title = fmt::format("{} #{}", parent, n);
    const bool taken = std::ranges::any_of(doc.nodes, [&](const model::StoredNode& node) {
      return node.kind == model::NodeKind::Portal && app_core::names::same_ignoring_ascii_case(node.title, title);
    });
    if (!taken) return title;
  }
}

}  // namespace

void PortalNodes::apply_popups() {
  auto& portals = deps_.hub.portals();
  const std::string prefix = deps_.canvas_key + ":";

  for (auto& [key, text] : portals.take_failures(prefix)) {
    std::string name = "The portal";
    if (auto id = node_in_key(key, prefix)) {
      if (const model::StoredNode* node = document().find_node(*id)) name = node->title;
    }
    deps_.show_notice(fmt::format("{} {}", name, text));
  }

  auto popups = portals.take_popups(prefix);
  auto closed = portals.take_closed(prefix);
  if (popups.empty() && closed.empty()) return;
  // Only the desktop that drives a host turns its pages into portals.
  if (deps_.hub.read_only()) return;

  for (auto& [key, popup] : popups) {
    const auto parent_id = node_in_key(key, prefix);
    if (!parent_id) continue;
    auto failed = [&](std::string_view error) {
      diag::warn(kLog, "popup not given a portal", {{"error", std::string(error)}});
    };
    const model::StoredNode* parent = document().find_node(*parent_id);
    if (parent == nullptr) {
      failed("That node is no longer on the canvas");
      continue;
    }
    if (parent->kind != model::NodeKind::Portal) {
      failed("only portals open web pages");
      continue;
    }
    const std::string title = popup_title(document(), parent->title);
    const app_core::Rect place = app_core::intents::place_near(
        document(), {parent->x, parent->y, parent->width, parent->height}, kPopupWidth, kPopupHeight);
    const auto viewport = parent->portal_viewport;
    const auto profile = parent->portal_profile;
    std::vector<NodeId> agents;
    for (const model::StoredConnection& conn : document().connections) {
      const NodeId other = conn.source == *parent_id   ? conn.target
                           : conn.target == *parent_id ? conn.source
                                                       : *parent_id;
      if (other == *parent_id) continue;
      const model::StoredNode* node = document().find_node(other);
      if (node != nullptr && node->kind == model::NodeKind::Terminal) agents.push_back(other);
    }
    parent = nullptr;  // the document changes below

    auto added = deps_.session.run(cmd::AddNode{title, place, model::NodeKind::Portal});
    const auto* made = added ? std::get_if<app_core::ok::NodeAdded>(&*added) : nullptr;
    if (!made) {
      failed(added ? "That node is no longer on the canvas" : added.error().to_string());
      continue;
    }
    const NodeId id = made->id;
    std::vector<app_core::AppCommand> steps;
    steps.emplace_back(cmd::OpenPortalPage{id, popup.url, viewport});
    if (profile) steps.emplace_back(cmd::SetPortalProfile{id, *profile});
    for (const NodeId agent : agents) steps.emplace_back(cmd::Connect{agent, id});
    bool done = true;
    for (auto& step : steps) {
      if (auto ran = deps_.session.run(std::move(step)); !ran) {
        failed(ran.error().to_string());
        done = false;
        break;
      }
    }
    if (done) portals.adopt(host_wire::portal::PortalRef{deps_.layer, id.value}, popup.target);
  }

  std::vector<NodeId> gone;
  for (const std::string& key : closed) {
    auto id = node_in_key(key, prefix);
    if (id && document().find_node(*id) != nullptr && std::ranges::find(gone, *id) == gone.end()) gone.push_back(*id);
  }
  if (!gone.empty()) {
    std::vector<app_core::AppCommand> commands;
    commands.emplace_back(cmd::DeleteNodes{std::move(gone)});
    deps_.apply(std::move(commands));
  }

  deps_.controller.sync(document());
  deps_.sync_terminals();
  if (deps_.redraw) deps_.redraw();
}

}  // namespace korvale_desktop::canvas

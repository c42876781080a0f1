#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_wire/canvas.h"
#include "model/agent.h"
#include "model/ids.h"
#include "model/node_kinds.h"
#include "platform/json/json.h"

// The one stored record of every canvas node. All kinds share its fields; a
// field a kind does not use keeps its empty value. Written as one JSON
// object with the keys in the order of the members below; only `host`, an
// empty `note_style`, an absent `note_top_line`, a Text `file_view` and a
// false `confirm_launch` are left out, every other absent value is written
// as null. Reading is strict on values (a wrong type,
// an unknown kind, an integer out of range fails the whole document) and
// lenient on keys (unknown keys are skipped and gone after the next write).
namespace model::node {

// A portal's page viewport in pixels, written [width, height].
using PortalViewport = host_wire::canvas::PortalSize;

struct StoredNode {
  NodeId id;                           // required
  NodeKind kind = NodeKind::Terminal;  // required
  std::string title;                   // required
  bool title_pinned = false;
  std::optional<std::string> subtitle;
  float x = 0;          // required; left edge in canvas units
  float y = 0;          // required; top edge, y grows downwards
  float width = 0;      // required
  float height = 0;     // required
  int64_t z_index = 0;  // painted in ascending order, ties in list order
  bool locked = false;
  std::optional<std::string> custom_icon;
  std::optional<std::string> custom_color;  // "#" and six hex digits
  // Key of the attached machine it runs on (terminal, file_tree,
  // project_file); absent: this computer. Written only when present.
  std::optional<std::string> host;
  std::optional<std::string> note_path;
  NoteStyle note_style;  // written only when not empty
  // The text line a note was last read from at its top, so that it opens
  // there again; absent: it follows its end. Written only when present.
  std::optional<uint32_t> note_top_line;
  std::optional<std::string> file_tree_root;
  std::vector<std::string> file_tree_expanded;
  std::optional<std::string> project_file_path;
  // The tab the file was left on, so that it comes back there; written
  // only when not Text.
  FileView file_view = FileView::Text;
  std::optional<AgentPreset> agent_preset;
  std::optional<std::string> agent_role;
  std::optional<std::string> agent_account_id;
  std::optional<std::string> agent_model;
  AgentLaunch agent_launch;
  std::optional<AgentSession> agent_session;
  bool orchestrator = false;
  bool draft = false;  // nothing starts until the user starts it
  std::optional<PromptDraft> prompt_draft;
  std::vector<StoredPoint> stroke_points;
  std::optional<std::string> drawing_text;
  std::optional<std::string> portal_url;
  std::optional<PortalViewport> portal_viewport;
  std::optional<std::string> portal_ua;
  std::optional<PortalProfile> portal_profile;
  std::optional<PortalDevice> portal_device;
  std::optional<std::string> portal_device_platform;
  std::optional<std::string> portal_app;
  // The node came from outside this desktop (another desktop's copy on a
  // host, a team arrangement) carrying a launch that could run anything: it
  // must not be started until the user has confirmed it. Kept in the
  // document until then; written only when true.
  bool confirm_launch = false;

  friend bool operator==(const StoredNode&, const StoredNode&) = default;
};

// Whether x, y, width and height are all finite. A node that is not is
// written with 0 in place of each value that is not finite (the points of a
// stroke likewise), so one NaN never makes a canvas unreadable.
bool is_finite(const StoredNode& node);
void make_finite(StoredNode& node);

// Whether starting the node would run something the user may not have
// chosen on this desktop: a terminal with a custom program, extra launch
// arguments or permission prompts skipped.
bool carries_launch_risk(const StoredNode& node);

// For nodes arriving from outside this desktop: sets confirm_launch on every
// node that carries a launch risk, and returns how many were marked.
size_t mark_foreign(std::vector<StoredNode>& nodes);

}  // namespace model::node

namespace model {
using node::NodeKind;
using node::StoredNode;
}  // namespace model

template <>
struct json::Describe<model::node::StoredNode> {
  using T = model::node::StoredNode;
  static constexpr auto record = json::record<T>(
      "StoredNode", json::field("id", &T::id), json::field("kind", &T::kind), json::field("title", &T::title),
      json::field("title_pinned", &T::title_pinned, json::Default), json::field("subtitle", &T::subtitle),
      json::field("x", &T::x), json::field("y", &T::y), json::field("width", &T::width),
      json::field("height", &T::height), json::field("z_index", &T::z_index, json::Default),
      json::field("locked", &T::locked, json::Default), json::field("custom_icon", &T::custom_icon),
      json::field("custom_color", &T::custom_color), json::field("host", &T::host, json::OmitAbsent),
      json::field("note_path", &T::note_path),
      json::field("note_style", &T::note_style, json::Default | json::OmitDefault),
      json::field("note_top_line", &T::note_top_line, json::OmitAbsent),
      json::field("file_tree_root", &T::file_tree_root),
      json::field("file_tree_expanded", &T::file_tree_expanded, json::Default),
      json::field("project_file_path", &T::project_file_path),
      json::field("file_view", &T::file_view, json::Default | json::OmitDefault),
      json::field("agent_preset", &T::agent_preset), json::field("agent_role", &T::agent_role),
      json::field("agent_account_id", &T::agent_account_id), json::field("agent_model", &T::agent_model),
      json::field("agent_launch", &T::agent_launch, json::Default), json::field("agent_session", &T::agent_session),
      json::field("orchestrator", &T::orchestrator, json::Default), json::field("draft", &T::draft, json::Default),
      json::field("prompt_draft", &T::prompt_draft), json::field("stroke_points", &T::stroke_points, json::Default),
      json::field("drawing_text", &T::drawing_text), json::field("portal_url", &T::portal_url),
      json::field("portal_viewport", &T::portal_viewport), json::field("portal_ua", &T::portal_ua),
      json::field("portal_profile", &T::portal_profile), json::field("portal_device", &T::portal_device),
      json::field("portal_device_platform", &T::portal_device_platform), json::field("portal_app", &T::portal_app),
      json::field("confirm_launch", &T::confirm_launch, json::Default | json::OmitDefault));
};
template <>
struct json::Codec<model::node::StoredNode> : model::internal::FiniteRecord<model::node::StoredNode> {};

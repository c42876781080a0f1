/*
 * Gives model tests a way to push text through the JSON reader and a set of filled nodes to work
 * on. read_error and expect_round_trip both parse text as the caller's T: one turns the outcome
 * into a string to compare, the other writes the value back and compares the text. base_node sets
 * the fields that do not depend on the kind, and one_node_of_each_kind builds on it under ids 1 to
 * 9.
 */
#pragma once

// Helpers the model's tests share: the bare message of a refused read, and
// one well-filled node of every kind.

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/node.h"
#include "platform/json/json.h"

namespace model::testing {

// The reader's message without its position; "" when the text reads.
template <typename T>
std::string read_error(std::string_view text) {
  auto value = json::read<T>(text);
  return value ? std::string() : value.error().message;
}

// Reads, writes compact, and expects the very same text back.
template <typename T>
void expect_round_trip(std::string_view text) {
  auto value = json::read<T>(text);
  // Guards the dereference below. A failed ASSERT returns from this helper alone; the calling test
  // carries on.
  ASSERT_TRUE(value) << value.error().text() << "\n" << text;
  // The text must already be in the writer's own form: spacing it would not produce fails here
  // even though the text reads.
  EXPECT_EQ(json::write(*value), text);
}

// The stacking index follows the id, so node 3 gets z_index 3. The two fractional coordinates are
// exact in binary, so a float holds them without rounding.
inline StoredNode base_node(uint64_t id, NodeKind kind, std::string title) {
  StoredNode n;
  n.id = NodeId{id};
  n.kind = kind;
  n.title = std::move(title);
  n.x = 10.5f;
  n.y = -20.25f;
  n.width = 320;
  n.height = 200;
  n.z_index = static_cast<int64_t>(id);
  return n;
}

// One node of each of the nine kinds, each with the fields its kind uses.
inline std::vector<StoredNode> one_node_of_each_kind() {
  std::vector<StoredNode> out;

  StoredNode terminal = base_node(1, NodeKind::Terminal, "Builder");
  terminal.host = "lab";
  terminal.custom_color = "#12ab9f";
  terminal.agent_preset = node::preset::Custom{"/usr/bin/agent", {"--fast", "a b"}};
  terminal.agent_role = "reviewer";
  terminal.agent_account_id = "acct-1";
  terminal.agent_model = "large";
  terminal.agent_launch = {{"--verbose"}, true, true};
  terminal.agent_session = node::AgentSession{"s-1", "acct-1", node::IdSource::Reported, "s-0", true, false};
  terminal.orchestrator = true;
  // The leading spaces and the final newline would be lost if the draft were trimmed on its way
  // through.
  terminal.prompt_draft = node::PromptDraft{"  half a thought\n", {"/tmp/a.png"}};
  out.push_back(terminal);

  StoredNode note = base_node(2, NodeKind::MarkdownNote, "Plan");
  note.note_path = "notes/plan.md";
  note.note_style = {node::NoteTextSize::XLarge, true, "#000000"};
  note.locked = true;
  note.title_pinned = true;
  out.push_back(note);

  StoredNode tree = base_node(3, NodeKind::FileTree, "src");
  tree.file_tree_root = "/home/me/web/src";
  tree.file_tree_expanded = {"a", "a/b"};
  tree.host = "lab";
  out.push_back(tree);

  StoredNode file = base_node(4, NodeKind::ProjectFile, "main.cpp");
  file.project_file_path = "src/main.cpp";
  file.file_view = node::FileView::Staged;
  file.subtitle = "src";
  out.push_back(file);

  StoredNode rect = base_node(5, NodeKind::Rectangle, "");
  rect.custom_icon = "star";
  out.push_back(rect);

  StoredNode stroke = base_node(6, NodeKind::Stroke, "");
  // Covers zero, a negative fraction, and magnitudes far below and above one.
  stroke.stroke_points = {{0, 0}, {1.5f, -2.25f}, {3e-7f, 1e20f}};
  out.push_back(stroke);

  StoredNode label = base_node(7, NodeKind::Label, "label");
  // Quotes and a tab need escaping in JSON; the last two characters take two and three bytes in
  // UTF-8.
  label.drawing_text = "Hello, \"world\"\t\u00e9\u4e16";
  out.push_back(label);

  StoredNode text = base_node(8, NodeKind::TextBlock, "text");
  text.drawing_text = "line one\nline two";
  out.push_back(text);

  StoredNode portal = base_node(9, NodeKind::Portal, "Docs");
  portal.portal_url = "https://example.invalid/docs";
  portal.portal_viewport = node::PortalViewport{1280, 800};
  portal.portal_ua = "Agent/1";
  portal.portal_profile = node::PortalProfile::Workspace;
  portal.portal_device = node::device::AndroidAvd{"Pixel_7"};
  portal.portal_device_platform = "android";
  portal.portal_app = "chrome";
  out.push_back(portal);

  return out;
}

}  // namespace model::testing

// The open agent sheet of a canvas view: the form in which the user sets
// one terminal node's name, program, machine, role, model, account,
// options, extra arguments and a conversation to resume. Nothing reaches
// the node until a save passes its checks; the save is a list of canvas
// commands, so the core applies or refuses each change whole.
//
//   auto sheet = agent_sheet::open_from(node, ++serial);   // none: not a terminal
//   sheet->choose_program(model::node::preset::Codex{});
//   auto commands = agent_sheet::save_commands(*sheet, node, manifests);
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app_core/canvas/command.h"
#include "korvale-desktop/canvas/agent_sheet/session_finder.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "model/node.h"

namespace korvale_desktop::canvas::agent_sheet {

inline constexpr size_t kFieldLimit = 400;

inline constexpr std::string_view kNeedsName = "Give the agent a name.";
inline constexpr std::string_view kArgumentsRefused = "Extra arguments: ";
inline constexpr std::string_view kSessionCopied = "Session id copied.";
inline constexpr std::string_view kSessionPicked = "That session resumes at the next start.";

struct AgentSheet {
  model::NodeId node;
  // Tells this opening from every other one of the view: a session search
  // answers the opening that asked, not whichever sheet is open by then.
  uint64_t serial = 0;
  model::node::AgentPreset preset;
  std::optional<std::string> host;  // an attached machine's key; none: this computer
  std::optional<std::string> role;
  std::optional<std::string> model;
  std::optional<std::string> account;
  bool skip_permissions = false;
  bool orchestrator = false;
  std::optional<std::string> message;
  // Found past sessions; none until a search has finished.
  std::optional<std::vector<SessionSummary>> sessions;
  bool looking = false;
  // The texts of the four fields, as last typed.
  std::string name_text;
  std::string args_text;
  std::string session_text;
  std::string filter_text;

  // A program choice empties model and account (they belong to a program)
  // and keeps the role.
  void choose_program(model::node::AgentPreset chosen);
  void choose_host(std::optional<std::string> key) { host = std::move(key); }
  void choose_role(std::optional<std::string> name) { role = std::move(name); }
  void choose_model(std::optional<std::string> name) { model = std::move(name); }
  void choose_account(std::optional<std::string> id) { account = std::move(id); }
  void toggle_skip_permissions() { skip_permissions = !skip_permissions; }
  void toggle_orchestrator() { orchestrator = !orchestrator; }
  void pick_session(std::string id);
  bool is_shell() const;
};

// The sheet of a terminal node as stored; none for other kinds. A node
// without a preset opens on the shell.
std::optional<AgentSheet> open_from(const model::StoredNode& node, uint64_t serial);

// The commands that store the sheet into its node, in the order the core
// takes them, or the message the sheet shows when its checks refuse it (an
// empty name, arguments the program's manifest refuses).
std::expected<std::vector<app_core::AppCommand>, std::string> save_commands(const AgentSheet& sheet,
                                                                           const model::StoredNode& node,
                                                                           const crew::manifests::Manifests& manifests);

// The saved name: the name field trimmed.
std::string saved_name(const AgentSheet& sheet);

}  // namespace korvale_desktop::canvas::agent_sheet

/*
 * Carries a terminal node's settings into an editable copy and turns that copy back into commands.
 * open_from fills the sheet from the stored node, the choose and pick methods change the sheet
 * alone, and save_commands compares it with the node passed at that time. Both checks, on the name
 * and on the arguments, come before the first command is built, so a refusal yields a message and
 * no partial list.
 */
#include "korvale-desktop/canvas/agent_sheet/sheet.h"

#include "agents/launch/launch.h"
#include "korvale-desktop/canvas/agent_sheet/arguments.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::canvas::agent_sheet {

namespace cmd = app_core::command;
using model::node::AgentPreset;

// The program is not compared with the current one, so choosing the same one again also empties
// model and account.
void AgentSheet::choose_program(AgentPreset chosen) {
  preset = std::move(chosen);
  model.reset();
  account.reset();
}

// Fills the session field as if the id had been typed; the node's session changes only through the
// command that a save builds from that text.
void AgentSheet::pick_session(std::string id) {
  session_text = std::move(id);
  message = std::string(kSessionPicked);
}

bool AgentSheet::is_shell() const { return std::holds_alternative<model::node::preset::Shell>(preset); }

std::optional<AgentSheet> open_from(const model::StoredNode& node, uint64_t serial) {
  if (node.kind != model::NodeKind::Terminal) return std::nullopt;
  AgentSheet sheet;
  sheet.node = node.id;
  sheet.serial = serial;
  sheet.preset = node.agent_preset.value_or(model::node::preset::Shell{});
  sheet.host = node.host;
  sheet.role = node.agent_role;
  sheet.model = node.agent_model;
  sheet.account = node.agent_account_id;
  sheet.skip_permissions = node.agent_launch.skip_permissions;
  sheet.orchestrator = node.orchestrator;
  sheet.name_text = node.title;
  // The session text stays empty here, so a sheet saved without touching it sends no session
  // command and the stored session is kept.
  sheet.args_text = show_arguments(node.agent_launch.extra);
  return sheet;
}

std::string saved_name(const AgentSheet& sheet) { return std::string(text::trim(sheet.name_text)); }

std::expected<std::vector<app_core::AppCommand>, std::string> save_commands(const AgentSheet& sheet,
                                                                           const model::StoredNode& node,
                                                                           const crew::manifests::Manifests& manifests) {
  const std::string name = saved_name(sheet);
  if (name.empty()) return std::unexpected(std::string(kNeedsName));
  const std::vector<std::string> arguments = read_arguments(sheet.args_text);
  // Without a manifest for the program the arguments go through unchecked.
  if (const auto* manifest = crew::manifests::find(manifests, sheet.preset.key())) {
    if (auto refused = ::agents::launch::validate_user_args(*manifest, arguments)) {
      return std::unexpected(std::string(kArgumentsRefused) + refused->text());
    }
  }
  const std::string session_id(text::trim(sheet.session_text));

  std::vector<app_core::AppCommand> commands;
  // The trimmed name is compared with the title as stored, so a title with outer spaces is renamed
  // by the first save.
  if (name != node.title) commands.push_back(cmd::RenameNode{node.id, name});
  // The shell is stored as no preset at all, so a shell written out
  // explicitly is rewritten once.
  std::optional<AgentPreset> written;
  if (!sheet.is_shell()) written = sheet.preset;
  if (written != node.agent_preset) commands.push_back(cmd::SetAgentPreset{node.id, std::move(written)});
  // Sent without a comparison, so a successful save holds at least this command. For a shell it
  // still carries the role and options kept in the sheet.
  commands.push_back(cmd::SetAgentOptions{node.id, sheet.role, sheet.model, sheet.orchestrator, sheet.skip_permissions});
  if (sheet.account != node.agent_account_id) commands.push_back(cmd::SetAgentAccount{node.id, sheet.account});
  if (arguments != node.agent_launch.extra) commands.push_back(cmd::SetLaunchExtra{node.id, arguments});
  if (sheet.host != node.host) commands.push_back(cmd::SetNodeHost{node.id, sheet.host});
  if (!session_id.empty()) {
    model::node::AgentSession session;
    session.id = session_id;
    session.account_id = sheet.account;
    // Keeps the id being replaced: a node on session A that is given B stores id B with previous
    // id A.
    if (node.agent_session) session.previous_id = node.agent_session->id;
    session.id_source = model::node::IdSource::Reported;
    session.launched = true;
    session.pick = false;
    commands.push_back(cmd::SetAgentSession{node.id, std::move(session)});
  }
  return commands;
}

}  // namespace korvale_desktop::canvas::agent_sheet

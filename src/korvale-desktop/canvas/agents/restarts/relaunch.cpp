// Replacing a terminal node's terminal with a fresh launch of the node, and
// the restarts that wait for an account key until a later refresh.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"

namespace korvale_desktop::canvas::agents::restarts {

namespace {

constexpr std::string_view kLog = "canvas";

}  // namespace

Restarts::Restarts(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes, const launches::Launches& launches,
                   programs::Programs& programs, Hands hands)
    : deps_(deps), nodes_(nodes), launches_(launches), programs_(programs), hands_(std::move(hands)) {}

Restart Restart::plain() { return Restart{.reading = "Restarting… reading its key from the keychain"}; }

Restart Restart::on_key(std::string_view title, uint32_t k, uint32_t n, std::string done_text,
                        std::deque<uint32_t> keys) {
  return Restart{.reading = fmt::format("Restarting on key {} of {}… reading it from the keychain", k, n),
                 .restart_notice = fmt::format("{}: restarting on key {} of {}…", title, k, n),
                 .done_text = std::move(done_text),
                 .keys = std::move(keys)};
}

void Restarts::relaunch(NodeId id, std::optional<Restart> request) {
  auto& notes = nodes_.notes();
  const auto* node = document().find_node(id);
  auto pending = pending_.find(id);
  if (!node || node->kind != model::NodeKind::Terminal) {
    if (pending != pending_.end()) pending_.erase(pending);
    if (auto note = notes.find(id); note != notes.end() && note->second.kind == NodeNote::Kind::Waiting) {
      notes.erase(note);
    }
    return;
  }
  const bool given = request.has_value();
  Restart restart = given                       ? std::move(*request)
                    : pending != pending_.end() ? pending->second
                                                : Restart::plain();
  auto spec = programs_.while_looking(id, launches_.spec_for(*node));

  if (!spec && spec.error().waiting()) {
    if (given && restart.restart_notice) deps_.set_notice(*restart.restart_notice);
    notes[id] = NodeNote{NodeNote::Kind::Waiting, spec.error().text};
    pending_.insert_or_assign(id, std::move(restart));
    return;
  }

  pending_.erase(id);
  if (auto note = notes.find(id); note != notes.end() && note->second.kind == NodeNote::Kind::Waiting) {
    notes.erase(note);
  }
  // The old terminal is left alone by every refusal: only a launch that
  // gets its new terminal replaces it.
  if (!spec) {
    const std::string& reason = spec.error().text;
    diag::warn(kLog, "agent not restarted", {{"node", id.value}, {"error", reason}});
    if (deps_.audit) {
      const std::string_view preset = node->agent_preset ? node->agent_preset->key() : "shell";
      deps_.audit(audit::Action::launch_refused(node->title, preset, reason));
    }
    std::string suffix;
    // A rotation that did not get its terminal gives its key back.
    if (const auto* key = std::get_if<Restart::Key>(&restart.put_back)) hands_.put_back_key(id, *key);
    if (!given) {
      if (const auto* agent = std::get_if<Restart::Agent>(&restart.put_back)) {
        (void)deps_.dispatch(app_core::command::SetAgentPreset{id, agent->preset});
        (void)deps_.dispatch(app_core::command::SetAgentSession{id, agent->session});
        (void)deps_.dispatch(app_core::command::SetAgentAccount{id, agent->account_id});
        suffix = fmt::format("; it is still {}", agent->preset ? agent->preset->label() : "a shell");
      }
    }
    const std::string title = node->title;
    deps_.set_notice(fmt::format("{} was not restarted: {}{}", title, reason, suffix));
    // A node with no terminal shows why on itself.
    if (!nodes_.running(id)) notes[id] = NodeNote{NodeNote::Kind::NotLaunched, reason};
    return;
  }
  // The launch's own notice comes after the restart's.
  const std::optional<crew::launch::LaunchNotice> launch_notice = std::exchange(spec->notice, std::nullopt);
  const bool was_draft = node->draft;
  if (!hands_.replace(*node, std::move(*spec))) return;
  diag::info(kLog, "terminal relaunched", {{"node", id.value}});
  // A node whose terminal runs is no draft, however it was started (the
  // sheet's Save and restart, the menu's Restart): saved as one, it would
  // wait for a Start at the next opening while its terminal runs.
  if (was_draft) (void)deps_.dispatch(app_core::command::SetDraft{id, false});
  if (restart.done_text) deps_.set_notice(*restart.done_text);
  hands_.show_launch_notice(launch_notice);
}

void Restarts::retry_pending() {
  std::vector<NodeId> ids;
  for (const auto& [id, restart] : pending_) ids.push_back(id);
  for (const NodeId id : ids) relaunch(id);
}

std::optional<std::string> Restarts::status(NodeId id) const {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  return it->second.reading;
}

}  // namespace korvale_desktop::canvas::agents::restarts

// Replacing a terminal node's terminal with a fresh launch of the node, and
// the restarts that wait for an account key until a later refresh.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_state.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"

namespace korvale_desktop::canvas {
// Sets no notice and no done text, so a plain restart that waits or succeeds announces nothing of
// its own.
Restart Restart::plain() { return Restart{.reading = "Restarting… reading its key from the keychain"}; }

// With k = 2 and n = 3 the status reads "Restarting on key 2 of 3…". The notice is shown only if
// the launch has to wait, the done text only once the new terminal has started.
Restart Restart::on_key(std::string_view title, uint32_t k, uint32_t n, std::string done_text,
                        std::deque<uint32_t> keys) {
  return Restart{.reading = fmt::format("Restarting on key {} of {}… reading it from the keychain", k, n),
                 .restart_notice = fmt::format("{}: restarting on key {} of {}…", title, k, n),
                 .done_text = std::move(done_text),
                 .keys = std::move(keys)};
}

// With a request this starts a new restart; without one it takes up the node's pending restart, or
// a plain one if none is pending. The launch then either waits and is kept for `retry_restarts`,
// is refused and leaves the old terminal running, or replaces that terminal.
void AgentTerminals::relaunch(NodeId id, std::optional<Restart> request) {
  State& s = *state_;
  const auto* node = document().find_node(id);
  auto pending = s.pending_restarts.find(id);
  // A node that left or is no longer a terminal can't be restarted, so its pending entry goes, or
  // each retry would come back to it. Notes of other kinds stay.
  if (!node || node->kind != model::NodeKind::Terminal) {
    if (pending != s.pending_restarts.end()) s.pending_restarts.erase(pending);
    if (auto note = s.notes.find(id); note != s.notes.end() && note->second.kind == NodeNote::Kind::Waiting) {
      s.notes.erase(note);
    }
    return;
  }
  const bool given = request.has_value();
  // The pending restart is copied, as its entry must last until the launch is decided. A given
  // request wins over it.
  Restart restart = given                                 ? std::move(*request)
                    : pending != s.pending_restarts.end() ? pending->second
                                                          : Restart::plain();
  auto spec = while_looking(id, spec_for(*node));

  // The notice is tied to a given request, so that later retries of the same restart don't repeat
  // it. The whole restart is stored, including what to put back, and replaces an earlier one for
  // the node.
  if (!spec && spec.error().waiting()) {
    if (given && restart.restart_notice) deps_.set_notice(*restart.restart_notice);
    s.notes[id] = NodeNote{NodeNote::Kind::Waiting, spec.error().text};
    s.pending_restarts.insert_or_assign(id, std::move(restart));
    return;
  }

  // From here the launch is decided either way, so a refusal is final and not tried again by
  // `retry_restarts`.
  s.pending_restarts.erase(id);
  if (auto note = s.notes.find(id); note != s.notes.end() && note->second.kind == NodeNote::Kind::Waiting) {
    s.notes.erase(note);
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
    if (const auto* key = std::get_if<Restart::Key>(&restart.put_back)) put_back_key(id, *key);
    // The earlier agent is put back only when a restart that had waited is refused. A request
    // refused at once leaves the node's preset, session and account as they are.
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
    if (!running(id)) s.notes[id] = NodeNote{NodeNote::Kind::NotLaunched, reason};
    return;
  }
  // The launch's own notice comes after the restart's.
  const std::optional<crew::launch::LaunchNotice> launch_notice = std::exchange(spec->notice, std::nullopt);
  // If the terminal does not start, neither the done text nor the launch notice is shown.
  if (!start_terminal(*node, std::move(*spec), StartAs::Replacing)) return;
  diag::info(kLog, "terminal relaunched", {{"node", id.value}});
  if (restart.done_text) deps_.set_notice(*restart.done_text);
  show_launch_notice(launch_notice);
}

// The ids are copied first because `relaunch` erases and replaces entries of the map, which would
// break a loop running over it.
void AgentTerminals::retry_restarts() {
  std::vector<NodeId> ids;
  for (const auto& [id, restart] : state_->pending_restarts) ids.push_back(id);
  for (const NodeId id : ids) relaunch(id);
}

// There is a text only while a restart waits; `relaunch` removes the entry as soon as the launch
// is decided.
std::optional<std::string> AgentTerminals::restart_status(NodeId id) const {
  auto it = state_->pending_restarts.find(id);
  if (it == state_->pending_restarts.end()) return std::nullopt;
  return it->second.reading;
}

}  // namespace korvale_desktop::canvas

// What the user does to one agent node's terminal: restart it, switch it
// to another program, stop it.
#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "platform/sys/channel.h"

namespace korvale_desktop::canvas::agents::restarts {
namespace {

constexpr std::string_view kLog = "canvas";

// A stopped or refused node's label goes with a restart.
void drop_label(std::map<NodeId, NodeNote>& notes, NodeId id) {
  // Only a NotLaunched label goes; a Waiting one is left in place.
  auto note = notes.find(id);
  if (note != notes.end() && note->second.kind == NodeNote::Kind::NotLaunched) notes.erase(note);
}

}  // namespace
// The old notice is cleared before the relaunch, so that a notice the relaunch itself raises stays
// visible.
void Restarts::restart_as(NodeId id, std::optional<Restart> request) {
  deps_.clear_notice();
  drop_label(nodes_.notes(), id);
  // A user's restart is a request of its own even without texts: a
  // refusal of it is told at once, not retried.
  relaunch(id, request ? std::move(request) : Restart::plain());
  nodes_.redraw();
}

// Changes the node in the document first and relaunches it after, so the launch is built from the
// new preset. The earlier preset, account and session are saved before the first change, as they
// could not be read back later.
void Restarts::set_agent(NodeId id, model::node::AgentPreset preset) {
  Restart::PutBack put_back = Restart::Nothing{};
  if (const auto* node = document().find_node(id)) {
    put_back = Restart::Agent{node->agent_preset, node->agent_account_id, node->agent_session};
  }
  // Copied now, since the preset is moved into the command on the next line.
  const std::string label(preset.label());
  // A refused change ends here with a notice: no label is dropped and no relaunch is asked for.
  auto set = deps_.dispatch(app_core::command::SetAgentPreset{id, std::move(preset)});
  if (!set.result) {
    deps_.show_notice(set.result.error().to_string());
    return;
  }
  // The node is looked up again because the session to assign depends on the preset just set. If
  // none is assigned, the session is not touched here.
  if (const auto* node = document().find_node(id)) {
    if (auto session = crew::launch::assigned_session(deps_.manifests, *node)) {
      (void)deps_.dispatch(app_core::command::SetAgentSession{id, std::move(session)});
    }
  }
  drop_label(nodes_.notes(), id);
  deps_.controller.sync(document());
  relaunch(id, Restart{.reading = fmt::format("Restarting as {}… reading its key from the keychain (the program "
                                             "shown is the one it replaces)",
                                             label),
                       .put_back = std::move(put_back)});
  nodes_.redraw();
}

// Forgets a waiting restart and labels the node before looking at the terminal, so both hold even
// when it had already stopped. Otherwise a pending restart could start the node again after the
// user stopped it.
void Restarts::stop_now(NodeId id) {
  auto& notes = nodes_.notes();
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::Terminal) return;
  pending_.erase(id);
  hands_.stopped(id);
  notes[id] = NodeNote{NodeNote::Kind::NotLaunched, std::string(kStoppedFromMenuNote)};

  auto hub = nodes_.hub_for(id);
  const std::string key = nodes_.peer_id(id);
  // Nothing is left to stop, so no stop is sent or audited; the user is only told.
  if (!hub || !nodes_.running(id)) {
    deps_.show_notice("It had already stopped");
    return;
  }
  hub->unmark_agent(key);
  // The answer is not waited for: `done` goes at the end of this call, and the UI thread moves on
  // while the hub handles the stop.
  sys::OneShot<std::monostate> done;
  hub->stop_terminal(key, done.sender());
  if (deps_.audit) {
    const std::string agent(node->agent_preset ? node->agent_preset->key() : "shell");
    deps_.audit(audit::Action::agent_stopped(agent, deps_.name, node->title));
  }
  diag::info(kLog, "agent stopped", {{"node", id.value}});
  nodes_.redraw();
}

}  // namespace korvale_desktop::canvas::agents::restarts

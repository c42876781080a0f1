// Terminal nodes kept in step with the host's terminals, and what the hub
// heard since the last pass.
#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "diag/logging.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/attention/notices.h"
#include "korvale-desktop/canvas/agents/attention/prompts.h"
#include "korvale-desktop/canvas/agents/launches/launches.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/agents/programs/programs.h"
#include "korvale-desktop/canvas/agents/restarts/restarts.h"
#include "korvale-desktop/canvas/agents/screens/screens.h"
#include "korvale-desktop/canvas/machines/canvas_machines.h"
#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/launch/codex_bridge/listeners.h"
#include "korvale-desktop/crew/launch/installed/installed.h"

namespace korvale_desktop::canvas {
namespace {

constexpr std::string_view kLog = "canvas";

using agents::launches::Grid;
using agents::launches::grid_of;
using agents::launches::TerminalLaunch;

bool is_agent(const model::StoredNode& node) {
  return node.agent_preset && !std::holds_alternative<model::node::preset::Shell>(*node.agent_preset);
}

// The host runs a terminal under the key, as the connected hub last listed.
bool runs_on_host(const machines::terminal_hub::Terminals& hub, std::string_view key) {
  if (!hub.state().connected()) return false;
  return std::ranges::any_of(hub.listed().terminals, [&](const auto& t) { return t.peer_id == key; });
}

}  // namespace

void AgentTerminals::sync_terminals() {
  auto& notes = nodes_->notes();

  // Agents that let the desktop choose their session id get one before
  // their first start, so that a relaunch can resume that very session.
  // One the host runs already has started.
  std::vector<std::pair<NodeId, model::node::AgentSession>> sessions;
  for (const auto& node : document().nodes) {
    if (node.kind != model::NodeKind::Terminal || node.draft || launched_.contains(node.id)) continue;
    auto node_hub = hub_for(node.id);
    if (!node_hub || node_hub->view(peer_id(node.id)) || runs_on_host(*node_hub, peer_id(node.id))) continue;
    if (auto session = crew::launch::assigned_session(deps_.manifests, node))
      sessions.emplace_back(node.id, std::move(*session));
  }
  for (auto& [id, session] : sessions) {
    // The pass that follows the document is this one.
    (void)deps_.dispatch(app_core::command::SetAgentSession{id, std::move(session)});
  }

  // Terminals whose node moved to another machine end where they run and
  // start again where the node is now.
  for (auto it = started_on_.begin(); it != started_on_.end();) {
    const auto* node = document().find_node(it->first);
    if (node && node->kind == model::NodeKind::Terminal && node->host != it->second.host) {
      it->second.hub.close(peer_id(it->first));
      launched_.erase(it->first);
      it = started_on_.erase(it);
    } else {
      ++it;
    }
  }

  std::vector<machines::terminal_hub::Terminals> waiting;
  const auto remember_waiting = [&](const machines::terminal_hub::Terminals& hub) {
    if (std::ranges::none_of(waiting, [&](const auto& kept) { return kept.id() == hub.id(); })) {
      waiting.push_back(hub);
    }
  };
  for (const auto& node : document().nodes) {
    if (node.kind != model::NodeKind::Terminal) continue;
    const std::string key = peer_id(node.id);
    const Grid grid = grid_of(node.width, node.height, deps_.cell_width);
    auto node_hub = hub_for(node.id);

    if (node_hub) {
      if (auto view = node_hub->view(key)) {
        bool resized = false;
        {
          auto v = (*view)->lock();
          if (v->columns != grid.columns || v->rows != grid.rows) {
            // While the host's kept output is replayed, the model keeps the
            // widths it was written at and takes the new size where the
            // host's size change comes, after the replay.
            if (!v->replaying) {
              v->columns = grid.columns;
              v->rows = grid.rows;
              v->model.resize(grid.columns, grid.rows);
              v->dirty = true;
            }
            resized = true;
          }
        }
        if (resized) node_hub->resize(grid.columns, grid.rows, key);
      }
      const bool stopped = node_hub->stopped(key);
      auto note = notes.find(node.id);
      const bool noted = note != notes.end() && note->second.kind == NodeNote::Kind::NotLaunched;
      if (stopped && !noted) notes[node.id] = NodeNote{NodeNote::Kind::NotLaunched, std::string(kStoppedNote)};
    }

    auto note = notes.find(node.id);
    // A pending restart is retried by the refresh, not started here too.
    if (node.draft || launched_.contains(node.id) || restarts_->pending(node.id) ||
        (note != notes.end() && note->second.kind == NodeNote::Kind::NotLaunched)) {
      continue;
    }
    if (!node_hub) {
      // The machine's slot says why it cannot take the terminal now; the
      // note goes when a slot with a hub comes.
      const auto slot = deps_.machines.slots().find(node.host.value_or(""));
      std::string why = fmt::format("{} is not attached to this canvas", node.host.value_or("?"));
      if (slot != deps_.machines.slots().end()) why = slot->second.held.value_or(slot->second.problem.value_or(why));
      notes[node.id] = NodeNote{NodeNote::Kind::Waiting, std::move(why)};
      continue;
    }
    // An agent waits for a machine that is not connected: its launch is
    // decided there, once the machine is back (a shell is only queued).
    if (is_agent(node) && node_hub->is_remote() && !node_hub->state().connected()) {
      remember_waiting(*node_hub);
      continue;
    }
    // A terminal that runs is taken as it runs, before anything of a new
    // launch is looked up: a running agent is never refused.
    if (adopt(node, *node_hub)) continue;
    // A machine another desktop drives starts nothing for this one: the
    // terminal waits for the machine to be free or taken over.
    if (node_hub->is_remote() && node_hub->state().connected() && node_hub->read_only()) {
      const std::string machine = node.host.value_or(node_hub->service_host().value_or("its machine"));
      notes[node.id] =
          NodeNote{NodeNote::Kind::Waiting,
                   fmt::format("Waiting: another desktop drives {}; this starts once it lets go", machine)};
      remember_waiting(*node_hub);
      continue;
    }
    auto launch = programs_->while_looking(node.id, launches_->spec_for(node));
    if (!launch) {
      if (launch.error().waiting()) {
        notes[node.id] = NodeNote{NodeNote::Kind::Waiting, launch.error().text};
        continue;
      }
      // Until the hub has listed the host's terminals, the node's may run
      // there: the pass of the connection adopts it or decides. Meanwhile
      // the node shows the connection's state.
      if (!node_hub->state().connected()) {
        notes.erase(node.id);
        continue;
      }
      const std::string& reason = launch.error().text;
      diag::warn(kLog, "agent not launched", {{"node", node.id.value}, {"error", reason}});
      if (deps_.audit) {
        const std::string_view preset = node.agent_preset ? node.agent_preset->key() : "shell";
        deps_.audit(audit::Action::launch_refused(node.title, preset, reason));
      }
      notes[node.id] = NodeNote{NodeNote::Kind::NotLaunched, reason};
      continue;
    }
    if (is_agent(node) && !launches_->cap_allows(node, *node_hub, launch->term.key)) continue;
    start_terminal(node, std::move(*launch), StartAs::New);
  }
  waiting_hubs_ = std::move(waiting);

  // Terminal nodes that left the canvas take their terminals with them,
  // from the hub each was started on; one never started is closed here
  // when this computer's hub knows it.
  const auto& home = deps_.home;
  std::set<NodeId> current;
  for (const auto& node : document().nodes) {
    if (node.kind == model::NodeKind::Terminal) current.insert(node.id);
  }
  for (const NodeId id : terminal_nodes_) {
    if (current.contains(id)) continue;
    const std::string key = peer_id(id);
    if (auto started = started_on_.find(id); started != started_on_.end()) {
      started->second.hub.close(key);
    } else if (home.view(key) ||
               std::ranges::any_of(home.listed().terminals, [&](const auto& t) { return t.peer_id == key; })) {
      home.close(key);
    }
    launched_.erase(id);
    notes.erase(id);
    launches_->release(id);
    started_on_.erase(id);
    restarts_->forget(id);
    if (auto* store = accounts()) store->forget(key);
    if (focused_ == id) set_focused_terminal(std::nullopt);
  }
  terminal_nodes_ = std::move(current);
  if (deps_.forget_gone_portals) deps_.forget_gone_portals();

  if (deps_.sync_bridge) deps_.sync_bridge();
}

bool AgentTerminals::start_terminal(const model::StoredNode& node, TerminalLaunch launch, StartAs as) {
  auto hub = hub_for(node.id);
  if (!hub) return false;
  const bool agent = is_agent(node);
  if (agent && !take_codex_offer(node, launch)) return false;
  const std::string key = launch.term.key;
  if (agent) {
    hub->mark_agent(key, std::string(node.agent_preset->key()));
  } else {
    hub->unmark_agent(key);
  }
  nodes_->notes().erase(node.id);
  launches_->release(node.id);
  launched_.insert(node.id);
  started_on_.insert_or_assign(node.id, Started{node.host, *hub});
  show_launch_notice(launch.notice);
  if (as == StartAs::Replacing) {
    hub->replace(std::move(launch.term));
  } else {
    hub->unmark_stopped(key);
    hub->unmark_closing(key);
    if (!hub->view(key)) hub->create(std::move(launch.term));
  }
  // The key read for this launch has been handed on: it leaves memory.
  if (auto* store = accounts()) store->launched(key);
  return true;
}

bool AgentTerminals::adopt(const model::StoredNode& node, const machines::terminal_hub::Terminals& hub) {
  const std::string key = peer_id(node.id);
  if (hub.view(key) || !runs_on_host(hub, key)) return false;
  if (is_agent(node)) hub.mark_agent(key, std::string(node.agent_preset->key()));
  nodes_->notes().erase(node.id);
  launches_->release(node.id);
  programs_->forget(node.id);
  launched_.insert(node.id);
  started_on_.insert_or_assign(node.id, Started{node.host, hub});
  hub.unmark_closing(key);
  const Grid grid = grid_of(node.width, node.height, deps_.cell_width);
  hub.create(
      machines::terminal_hub::TermSpec{.key = key, .columns = grid.columns, .rows = grid.rows, .adopt_only = true});
  diag::info(kLog, "running terminal taken over", {{"node", node.id.value}});
  return true;
}

bool AgentTerminals::take_codex_offer(const model::StoredNode& node, TerminalLaunch& launch) {
  if (!launch.codex_hooks_home || deps_.launch.memory->offer_codex_hooks(*launch.codex_hooks_home)) return true;
  // Another launch of this home took the offer first: this one goes
  // without the hooks, as if it had been built after that one started.
  auto again = launches_->spec_for(node);
  if (!again) {
    const auto kind = again.error().waiting() ? NodeNote::Kind::Waiting : NodeNote::Kind::NotLaunched;
    nodes_->notes()[node.id] = NodeNote{kind, again.error().text};
    return false;
  }
  if (again->codex_hooks_home) return false;
  launch = std::move(*again);
  return true;
}

void AgentTerminals::show_launch_notice(const std::optional<crew::launch::LaunchNotice>& notice) {
  if (!notice) return;
  if (notice->kind == crew::launch::LaunchNotice::Kind::OpenListeners)
    deps_.launch.memory->flags().mark_listeners_noticed();
  deps_.show_notice(notice->text);
}

namespace {

// The hub's connection generation, only while it is connected: read on both
// sides of the connected state, so that one read during a drop is not taken
// for the new connection.
std::optional<std::uint64_t> connected_generation(const machines::terminal_hub::Terminals& hub) {
  const std::uint64_t before = hub.generation();
  const bool connected = hub.state().connected();
  const std::uint64_t after = hub.generation();
  if (!connected || before != after) return std::nullopt;
  return after;
}

}  // namespace

void AgentTerminals::follow_reconnect() {
  // A new connection of a hub: jobs sent while it was away may have been
  // dropped and its screens are gone, so its terminals are asked for again
  // (adopted where the host kept them, started where it did not).
  std::vector<std::string> reconnected;
  for (const auto& [machine, slot] : deps_.machines.slots()) {
    if (!slot.hub || slot.hub->id() == deps_.home.id()) continue;
    const auto generation = connected_generation(*slot.hub);
    if (!generation) continue;
    const auto seen = machine_generations_.find(machine);
    if (seen != machine_generations_.end() && seen->second == *generation) continue;
    machine_generations_.insert_or_assign(machine, *generation);
    reconnected.push_back(machine);
  }
  for (const std::string& machine : reconnected) {
    for (auto it = started_on_.begin(); it != started_on_.end();) {
      if (it->second.host == machine) {
        launched_.erase(it->first);
        screens_->forget(it->first);
        it = started_on_.erase(it);
      } else {
        ++it;
      }
    }
    diag::info(kLog, "machine connected: its terminals asked for again", {{"machine", machine}});
  }
  if (!reconnected.empty()) sync_terminals();

  if (const auto generation = connected_generation(deps_.home); generation && seen_generation_ != *generation) {
    seen_generation_ = *generation;
    launched_.clear();
    started_on_.clear();
    screens_->forget_all();
    set_focused_terminal(std::nullopt);
    sync_terminals();
    return;
  }
  // Launches held for a machine that was away or driven by another desktop
  // go once it is back and free.
  const bool one_ready = std::ranges::any_of(waiting_hubs_, [](const machines::terminal_hub::Terminals& hub) {
    return !hub.is_remote() || (hub.state().connected() && !hub.read_only());
  });
  if (one_ready) sync_terminals();
}

void AgentTerminals::take_hub_news() {
  // The terminal with keyboard input never gets a bell notice, on whichever
  // machine it runs.
  if (focused_) node_hub(*focused_).clear_bell(peer_id(*focused_));

  // What every hub heard of this canvas's agents, the home hub's first.
  std::vector<std::pair<std::string, std::string>> sessions;
  std::vector<std::string> launched;
  for (const auto& each : deps_.machines.all_hubs()) {
    for (auto& entry : each.take_agent_sessions(deps_.canvas_key)) sessions.push_back(std::move(entry));
    for (auto& peer : each.take_launched(deps_.canvas_key)) launched.push_back(std::move(peer));
  }
  launches_->record(sessions, launched);
  // A held launch goes once a slot of its program freed: an agent stopped
  // or ended here or on another canvas, or the cap was raised.
  if (launches_->holds() && launches_->held_may_go()) sync_terminals();
  // Launches that waited for their agent's version try again once the
  // probe answered.
  if (const auto stored = deps_.launch.programs->versions_stored(); stored != versions_seen_) {
    versions_seen_ = stored;
    const bool waiting =
        std::ranges::any_of(nodes_->notes(), [](const auto& n) { return n.second.kind == NodeNote::Kind::Waiting; });
    if (waiting) sync_terminals();
  }

  notices_->tell();
  prompts_->deliver();
  // Restarts waiting for their key, ascending node id.
  restarts_->retry_pending();
}

bool AgentTerminals::settled() const {
  if (launches_->holds() || programs_->recheck_running()) return false;
  const auto& notes = nodes_->notes();
  return std::ranges::all_of(document().nodes, [&](const model::StoredNode& node) {
    if (node.kind != model::NodeKind::Terminal || node.draft) return true;
    const auto note = notes.find(node.id);
    if (note != notes.end() && note->second.kind == NodeNote::Kind::NotLaunched) return true;
    const auto hub = hub_for(node.id);
    return launched_.contains(node.id) && hub && hub->view(peer_id(node.id)).has_value();
  });
}

bool AgentTerminals::restartable(NodeId id) const {
  const auto& notes = nodes_->notes();
  const auto* node = document().find_node(id);
  if (!node || node->kind != model::NodeKind::Terminal || node->draft || is_agent(*node) || !hub_for(id)) {
    return false;
  }
  if (auto view = terminal(id)) return !(*view)->lock()->status.running();
  auto note = notes.find(id);
  return note != notes.end() && note->second.kind == NodeNote::Kind::NotLaunched;
}

bool AgentTerminals::restart(NodeId id) {
  auto& notes = nodes_->notes();
  if (!restartable(id)) return false;
  const auto* node = document().find_node(id);
  auto hub = hub_for(id);
  const std::string key = peer_id(id);
  notes.erase(id);
  hub->unmark_stopped(key);
  if (hub->view(key)) {
    auto spec = launches_->spec_for(*node);
    if (!spec || !start_terminal(*node, std::move(*spec), StartAs::Replacing)) {
      if (!spec) notes[id] = NodeNote{NodeNote::Kind::NotLaunched, spec.error().text};
      redraw();
      return false;
    }
  } else {
    launched_.erase(id);
    started_on_.erase(id);
    sync_terminals();
  }
  diag::info(kLog, "terminal restarted", {{"node", id.value}});
  redraw();
  return true;
}

void AgentTerminals::set_cell_width(float cell_width) {
  if (!(cell_width > 0) || cell_width == deps_.cell_width) return;
  deps_.cell_width = cell_width;
  deps_.controller.cell_width = cell_width;
  sync_terminals();
}

void AgentTerminals::machine_detached(std::span<const NodeId> nodes,
                                      const std::optional<machines::terminal_hub::Terminals>& hub) {
  auto& notes = nodes_->notes();
  for (const NodeId id : nodes) {
    if (hub) hub->close(peer_id(id));
    started_on_.erase(id);
    launched_.erase(id);
    notes.erase(id);
    restarts_->forget(id);
  }
}

}  // namespace korvale_desktop::canvas

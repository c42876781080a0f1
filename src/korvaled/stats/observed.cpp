// The facts the service makes of what it observes itself: the agent peers
// of bridge topologies, the bindings of agent sessions to peers, and the
// turns, closings and prompts of the attention events.
#include <variant>

#include "korvaled/stats/stats.h"

namespace korvaled::stats {

namespace {

namespace hwa = host_wire::attention;

facts::Binding binding(const std::string& peer_id, usage::Agent agent, const std::string& session, std::int64_t at) {
  return facts::Binding{peer_id, agent, session, at, facts::BindingSource::Hook};
}

// How a status ends the peer's open turn, if it does.
std::optional<facts::TurnEnd> turn_end(const hwa::Status& status) {
  switch (status.state) {
    case hwa::State::Idle:
      // An agent that goes idle by its hook, or shows it was interrupted,
      // was stopped before it finished.
      return status.source == hwa::Source::Hook || status.reason == hwa::kInterrupted ? facts::TurnEnd::Interrupted
                                                                                      : facts::TurnEnd::Done;
    case hwa::State::TurnDone:
    case hwa::State::NeedsInput:
      return facts::TurnEnd::Done;
    case hwa::State::Exited:
    case hwa::State::Failed:
    case hwa::State::Disconnected:
      return facts::TurnEnd::Interrupted;
    case hwa::State::Starting:
    case hwa::State::Running:
    case hwa::State::NeedsApproval:
      return std::nullopt;
  }
  return std::nullopt;
}

facts::Prompt prompt_fact(const std::string& peer_id, std::int64_t at, const ::attention::event::Prompt& prompt) {
  facts::Prompt fact{peer_id, at, facts::PromptKind::Direct, std::nullopt};
  if (!prompt.kind) return fact;
  if (const auto* task = std::get_if<::attention::prompt::Task>(&*prompt.kind)) {
    fact.kind = facts::PromptKind::Task;
    fact.task_id = task->task_id;
  } else if (const auto* result = std::get_if<::attention::prompt::Result>(&*prompt.kind)) {
    fact.kind = facts::PromptKind::Result;
    fact.task_id = result->task_id;
  }
  return fact;
}

// A prompt comes with the status its hook set (its turn's start): the
// prompt is stamped as that status, so that its task starts with its turn.
std::int64_t prompt_time(std::span<const ::attention::Event> events, const ::attention::Event& prompt,
                         std::int64_t now) {
  for (const ::attention::Event* e = &prompt + 1; e < events.data() + events.size(); ++e) {
    if (const auto* changed = std::get_if<hwa::event::StatusChanged>(e)) return signed_ms(changed->status.since_ms);
  }
  return now;
}

}  // namespace

void Stats::topology(const host_wire::bridge::Topology& topology) {
  {
    std::lock_guard lock(peers_mutex_);
    for (const auto& peer : topology.agents) {
      // A peer on another machine is that machine's to report.
      if (peer.host) continue;
      peers_[terminal_peer_id(topology.layer, peer.node_id)] =
          PeerInfo{peer.agent.value_or("shell"), peer.role, peer.orchestrator};
    }
  }
  tell_peers();
}

void Stats::tell_peers() {
  if (!active_.load()) return;
  const std::int64_t now = wall_now_ms();
  std::unordered_map<std::string, PeerInfo> peers;
  {
    std::lock_guard lock(peers_mutex_);
    peers = peers_;
  }
  std::vector<facts::Fact> out;
  {
    std::lock_guard lock(told_mutex_);
    for (auto& [id, info] : peers) {
      auto told = told_.find(id);
      if (told != told_.end() && told->second == info) continue;
      out.emplace_back(facts::Peer{id, now, info.agent, info.role, info.orchestrator, std::nullopt, false});
      told_[id] = info;
    }
  }
  record(std::move(out));
}

void Stats::announce_sessions(const SessionSource& source) {
  const std::int64_t now = wall_now_ms();
  std::unordered_map<std::string, PeerInfo> peers;
  {
    std::lock_guard lock(peers_mutex_);
    peers = peers_;
  }
  std::vector<facts::Fact> out;
  for (const auto& [peer_id, sessions] : source.sessions()) {
    auto peer = peers.find(peer_id);
    if (peer == peers.end()) continue;
    const auto agent = agent_of_program(peer->second.agent);
    if (!agent) continue;
    for (const std::string& session : sessions) out.emplace_back(binding(peer_id, *agent, session, now));
  }
  record(std::move(out));
}

void Stats::attention(std::string_view peer, std::span<const ::attention::Event> events) {
  if (!active_.load()) {
    // Turns that opened while nobody collected end unseen.
    std::lock_guard lock(turns_mutex_);
    turns_.clear();
    ended_done_.clear();
    return;
  }
  const std::string peer_id(peer);
  const std::int64_t now = wall_now_ms();
  std::vector<facts::Fact> out;
  for (const ::attention::Event& event : events) {
    if (const auto* changed = std::get_if<hwa::event::StatusChanged>(&event)) {
      const hwa::Status& status = changed->status;
      const std::int64_t t = signed_ms(status.since_ms);
      if (status.state == hwa::State::Running) {
        std::lock_guard lock(turns_mutex_);
        turns_.try_emplace(peer_id, t);
        ended_done_.erase(peer_id);
        continue;
      }
      if (const auto ended = turn_end(status)) {
        std::optional<facts::Turn> turn;
        {
          std::lock_guard lock(turns_mutex_);
          if (auto open = turns_.find(peer_id); open != turns_.end()) {
            turn = facts::Turn{peer_id, open->second, std::max(open->second, t), *ended};
            turns_.erase(open);
            if (*ended == facts::TurnEnd::Done) {
              ended_done_.insert_or_assign(peer_id, *turn);
            } else {
              ended_done_.erase(peer_id);
            }
          } else if (auto done = ended_done_.find(peer_id);
                     done != ended_done_.end() && status.reason == hwa::kInterrupted) {
            // The same turn again, now known interrupted: the statistics
            // keep this copy over the first.
            turn = done->second;
            turn->ended = facts::TurnEnd::Interrupted;
            ended_done_.erase(done);
          }
        }
        if (turn) out.emplace_back(std::move(*turn));
      }
      if (status.state == hwa::State::Exited || status.state == hwa::State::Failed) {
        out.emplace_back(facts::PeerClosed{peer_id, t, std::nullopt});
      }
    } else if (const auto* session = std::get_if<hwa::event::Session>(&event)) {
      std::optional<usage::Agent> agent;
      {
        std::lock_guard lock(peers_mutex_);
        if (auto found = peers_.find(peer_id); found != peers_.end()) agent = agent_of_program(found->second.agent);
      }
      if (agent) out.emplace_back(binding(peer_id, *agent, session->session_id, now));
    } else if (const auto* prompt = std::get_if<::attention::event::Prompt>(&event)) {
      out.emplace_back(prompt_fact(peer_id, prompt_time(events, event, now), *prompt));
    }
  }
  record(std::move(out));
}

}  // namespace korvaled::stats

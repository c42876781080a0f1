/*
 * Answers questions about a canvas by walking its nodes, its queued prompts or the built-in
 * presets and looking up the matching live state. A terminal is tied to its hub record by a peer
 * id made from the canvas prefix and the node id, a preset to its facts by the manifest whose id
 * equals its key. Results come in the order of the walk, so waiting entries have to go through the
 * separate sort before they are ranked. Nothing is remembered between calls, yet a session
 * assignment holds a fresh random id, so the caller must store the one it received.
 */
#include "model/queries.h"

#include <algorithm>

#include <fmt/format.h>

#include "model/internal/ascii.h"

namespace model::queries {
namespace {

// The shell is one of the built-in presets but not an agent, so the agent lists filter it out with
// this.
bool is_shell(const node::AgentPreset& preset) { return std::holds_alternative<node::preset::Shell>(preset); }

// Drafts are excluded here. waiting and moved_terminals test the kind alone and so include them.
bool running_terminal(const StoredNode& n) { return n.kind == NodeKind::Terminal && !n.draft; }

// A missing record, a missing reason and an empty reason all give the bare label: "failed" with
// the reason "" stays "failed", without a dangling colon.
std::string with_reason(std::string_view label, const std::optional<Attention>& attention) {
  if (attention && attention->reason && !attention->reason->empty()) {
    return fmt::format("{}: {}", label, *attention->reason);
  }
  return std::string(label);
}

// The built-in agent presets (the shell left out) that have a manifest.
template <typename Fn>
void for_each_agent_manifest(Manifests manifests, Fn&& fn) {
  // The order comes from the built-in list, not from the manifests, and a preset appears at most
  // once even if two manifests carry its key.
  for (const node::AgentPreset& preset : node::AgentPreset::built_in()) {
    if (is_shell(preset)) continue;
    if (const ManifestFacts* manifest = manifest_for(manifests, preset)) fn(preset, *manifest);
  }
}

}  // namespace

const ManifestFacts* manifest_for(Manifests manifests, const node::AgentPreset& preset) {
  for (const ManifestFacts& manifest : manifests) {
    // The first match wins and hides later manifests with the same id. The pointer refers into the
    // caller's array, so it must not outlive that array.
    if (manifest.id == preset.key()) return &manifest;
  }
  return nullptr;
}

std::string relaunch_label(const std::optional<node::AgentPreset>& preset) {
  return preset ? std::string(preset->label()) : std::string("a shell");
}

std::optional<node::AgentSession> assigned_session(const StoredNode& n, Manifests manifests) {
  // The presence of a session counts, not its contents: even one without an id is kept and gets no
  // replacement.
  if (!n.agent_preset || n.agent_session) return std::nullopt;
  const ManifestFacts* manifest = manifest_for(manifests, *n.agent_preset);
  if (!manifest || !manifest->first_start_session) return std::nullopt;
  node::AgentSession session;
  session.id = ids::random_uuid();
  session.account_id = n.agent_account_id;
  session.id_source = node::IdSource::Assigned;
  return session;
}

std::vector<SessionAssignment> sessions_to_assign(std::span<const StoredNode> nodes, std::string_view peer_prefix,
                                                  const std::set<NodeId>& started_since_connect, const Hubs& hubs,
                                                  Manifests manifests) {
  std::vector<SessionAssignment> out;
  for (const StoredNode& n : nodes) {
    // A terminal in the started set is skipped whatever its hub reports about it.
    if (!running_terminal(n) || started_since_connect.contains(n.id)) continue;
    if (!hubs.connected(n.host)) continue;
    if (hubs.has_terminal(n.host, ids::peer_id(peer_prefix, n.id))) continue;
    if (auto session = assigned_session(n, manifests)) out.push_back({n.id, std::move(*session)});
  }
  return out;
}

std::vector<MovedTerminal> moved_terminals(std::span<const StoredNode> nodes,
                                           const std::map<NodeId, std::optional<std::string>>& started_on) {
  std::vector<MovedTerminal> out;
  for (const StoredNode& n : nodes) {
    if (n.kind != NodeKind::Terminal) continue;
    const auto entry = started_on.find(n.id);
    // An absent machine is a value of its own: started here and now on "lab" differs, absent on
    // both sides does not. A terminal without an entry was not started and is skipped. The old
    // machine is returned because the node already names the new one.
    if (entry != started_on.end() && entry->second != n.host) out.push_back({n.id, entry->second});
  }
  return out;
}

std::vector<Waiting> waiting(std::span<const StoredNode> nodes, std::string_view peer_prefix, const Hubs& hubs,
                             Manifests manifests) {
  std::vector<Waiting> out;
  for (const StoredNode& n : nodes) {
    if (n.kind != NodeKind::Terminal) continue;
    const std::string peer = ids::peer_id(peer_prefix, n.id);
    const std::optional<Attention> attention = hubs.attention(peer);
    Waiting entry{.title = n.title, .node = n.id, .since_ms = attention ? attention->since_ms : 0};
    // Starting only fills the gap when there is no record; each test below checks `attention` too,
    // so it is not taken for a real state.
    const AttentionState state = attention ? attention->state : AttentionState::Starting;
    // The branches are ranked, so a terminal gives at most one entry: one that needs input and
    // also rang its bell is listed for the input only.
    if (attention && state == AttentionState::NeedsApproval) {
      entry.order = 0;
      entry.text = with_reason("needs approval", attention);
      const ManifestFacts* manifest = n.agent_preset ? manifest_for(manifests, *n.agent_preset) : nullptr;
      // Keys from the manifest take precedence over the prompt's wording. Without an approval
      // section, the keys are derived from the reason if it shows a y/n choice, else they stay
      // unset.
      if (manifest && manifest->approval) {
        entry.approve_keys = manifest->approval->approve;
        entry.deny_keys = manifest->approval->deny;
      } else if (attention->reason) {
        // Lowercased so that "[Y/n]" matches as well, where the capital marks the default answer.
        const std::string reason = internal::ascii_lower(*attention->reason);
        if (reason.find("(y/n)") != std::string::npos || reason.find("[y/n]") != std::string::npos) {
          // "\r" is what the Enter key sends to a terminal, so the answer is submitted as well as
          // typed.
          entry.approve_keys = "y\r";
          entry.deny_keys = "n\r";
        }
      }
    } else if (attention && state == AttentionState::NeedsInput) {
      entry.order = 1;
      entry.text = with_reason("needs input", attention);
    } else if (attention && state == AttentionState::Failed) {
      entry.order = 2;
      entry.text = with_reason("failed", attention);
    } else if (hubs.bell_pending(peer)) {
      // Reached without a record or in any state not handled above. The reason of that state is
      // still shown, as in "bell rang: compiling".
      entry.order = 3;
      entry.text = with_reason("bell rang", attention);
    } else {
      continue;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void sort_waiting(std::vector<Waiting>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Waiting& a, const Waiting& b) {
    if (a.order != b.order) return a.order < b.order;
    return a.node < b.node;
  });
}

std::vector<ReadyPrompt> ready_prompts(const std::map<NodeId, std::string>& queued, std::string_view peer_prefix,
                                       const Hubs& hubs) {
  std::vector<ReadyPrompt> out;
  for (const auto& [node, prompt] : queued) {
    const auto attention = hubs.attention(ids::peer_id(peer_prefix, node));
    // Only Idle counts. A finished turn (TurnDone) or a missing record leaves the prompt waiting.
    if (attention && attention->state == AttentionState::Idle) out.push_back({node, attention->source});
  }
  return out;
}

std::vector<NoteText> note_texts(std::span<const StoredNode> nodes,
                                 const std::function<std::optional<std::string>(const StoredNode&)>& read_note_file,
                                 const std::map<NodeId, std::string>& held_texts) {
  std::vector<NoteText> out;
  for (const StoredNode& n : nodes) {
    if (n.kind != NodeKind::MarkdownNote) continue;
    // An empty function is allowed and means that no files are read; calling it would throw. A
    // file that reads as empty still wins over the held text, because only a missing result falls
    // through.
    std::optional<std::string> text = read_note_file ? read_note_file(n) : std::nullopt;
    if (!text) {
      const auto held = held_texts.find(n.id);
      text = held != held_texts.end() ? held->second : std::string();
    }
    out.push_back({n.title, std::move(*text)});
  }
  return out;
}

std::string_view companion_state(const std::optional<Attention>& attention) {
  if (!attention) return "idle";
  // There is no default label, so a compiler that checks switches can point out a newly added
  // state. The return after it covers values outside the enumerators.
  switch (attention->state) {
    case AttentionState::Starting:
      return "starting";
    case AttentionState::Running:
      return "working";
    case AttentionState::Idle:
      return "idle";
    case AttentionState::TurnDone:
      return "done";
    case AttentionState::NeedsInput:
    case AttentionState::NeedsApproval:
      return "needs_you";
    case AttentionState::Exited:
    case AttentionState::Disconnected:
      return "exited";
    case AttentionState::Failed:
      return "error";
  }
  return "idle";
}

std::vector<AgentStatus> companion_snapshot(std::span<const StoredNode> nodes, std::string_view peer_prefix,
                                            std::string_view canvas_name, const Hubs& hubs) {
  std::vector<AgentStatus> out;
  for (const StoredNode& n : nodes) {
    if (!running_terminal(n)) continue;
    std::string peer = ids::peer_id(peer_prefix, n.id);
    const std::string_view state = companion_state(hubs.attention(peer));
    // The peer id can be moved because the state was looked up before. `state` views a string
    // literal, not the peer id.
    out.push_back({std::move(peer), std::string(canvas_name), n.title, std::string(state)});
  }
  return out;
}

std::vector<AgentProgram> agent_programs(Manifests manifests) {
  std::vector<AgentProgram> out;
  for_each_agent_manifest(manifests, [&](const node::AgentPreset& preset, const ManifestFacts& manifest) {
    out.push_back({preset, manifest.program});
  });
  return out;
}

std::shared_ptr<const std::vector<InstalledAgent>> installed_agents(
    Manifests manifests, const std::optional<std::string>& path,
    const std::function<bool(std::string_view program, const std::optional<std::string>& path)>& resolves) {
  auto out = std::make_shared<std::vector<InstalledAgent>>();
  for (const node::AgentPreset& preset : node::AgentPreset::built_in()) {
    if (is_shell(preset)) continue;
    const ManifestFacts* manifest = manifest_for(manifests, preset);
    // Without a manifest the resolver is not called, and the preset is still listed as not
    // installed.
    out->push_back({preset, manifest && resolves(manifest->program, path)});
  }
  return out;
}

std::vector<node::AgentPreset> read_only_presets(Manifests manifests) {
  std::vector<node::AgentPreset> out;
  // The shell is not filtered out here; like the others, it is listed only if its manifest says
  // read-only.
  for (const node::AgentPreset& preset : node::AgentPreset::built_in()) {
    const ManifestFacts* manifest = manifest_for(manifests, preset);
    if (manifest && manifest->read_only) out.push_back(preset);
  }
  return out;
}

std::vector<node::AgentPreset> account_presets(Manifests manifests) {
  std::vector<node::AgentPreset> out;
  for_each_agent_manifest(manifests, [&](const node::AgentPreset& preset, const ManifestFacts& manifest) {
    if (manifest.accounts) out.push_back(preset);
  });
  return out;
}

}  // namespace model::queries

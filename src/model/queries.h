#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/attention.h"
#include "model/agent.h"
#include "model/ids.h"
#include "model/node.h"

// The recurring questions the desktop asks of one canvas's nodes and of the
// built-in agent presets. Each walks its list once, front to back, changes
// nothing, and leaves acting on the answer to its caller (the canvas view,
// the agent launcher).
//
// The hubs and the agent manifests are reached through the two small seams
// below, which the canvas view and the launcher fill from the real ones.
namespace model::queries {

using Attention = host_wire::attention::Status;
using AttentionState = host_wire::attention::State;
using AttentionSource = host_wire::attention::Source;

// What the queries ask of the terminal hubs of a canvas view. A machine is
// an attached machine's key, or nothing for this computer.
class Hubs {
 public:
  virtual ~Hubs() = default;
  // The view has a connected hub for the machine.
  virtual bool connected(const std::optional<std::string>& machine) const = 0;
  // That machine's hub already has a terminal view under this peer id.
  virtual bool has_terminal(const std::optional<std::string>& machine, std::string_view peer_id) const = 0;
  // The attention record of the terminal, from the hub that runs it.
  virtual std::optional<Attention> attention(std::string_view peer_id) const = 0;
  // The terminal's bell rang and was not cleared yet.
  virtual bool bell_pending(std::string_view peer_id) const = 0;
};

// What the queries need of one agent manifest (the first manifest in force
// whose id equals a preset's key).
struct ManifestFacts {
  std::string id;
  std::string program;
  bool first_start_session = false;  // its [session] `first` list is not empty
  struct Approval {
    std::string approve;
    std::string deny;
  };
  std::optional<Approval> approval;  // its [approval] section
  bool read_only = false;            // non-empty `read_only` arguments
  // Its [account] section offers a kind of credential: a config folder, an
  // API key variable or a base URL variable.
  bool accounts = false;
};
using Manifests = std::span<const ManifestFacts>;

const ManifestFacts* manifest_for(Manifests manifests, const node::AgentPreset& preset);

// 1. The label that ends a relaunch notice: the preset's, or "a shell".
std::string relaunch_label(const std::optional<node::AgentPreset>& preset);

// The session the launcher assigns before a first start: only for a node
// whose preset's manifest takes a session id on first start and that has no
// session yet. Its id is a fresh UUID, its account the node's.
std::optional<node::AgentSession> assigned_session(const StoredNode& node, Manifests manifests);

// 2. Sessions to store before terminals start: terminals that are not
// drafts, not started since the hubs connected, whose machine's hub is
// connected and has no terminal under the peer id, and that get an
// assigned session.
struct SessionAssignment {
  NodeId node;
  node::AgentSession session;
};
std::vector<SessionAssignment> sessions_to_assign(std::span<const StoredNode> nodes, std::string_view peer_prefix,
                                                  const std::set<NodeId>& started_since_connect, const Hubs& hubs,
                                                  Manifests manifests);

// 3. Terminals started on one machine whose node now names another
// (nothing: this computer).
struct MovedTerminal {
  NodeId node;
  std::optional<std::string> started_on;
};
std::vector<MovedTerminal> moved_terminals(std::span<const StoredNode> nodes,
                                           const std::map<NodeId, std::optional<std::string>>& started_on);

// 4. Agents that wait for the user, drafts included; sort_waiting orders
// them for display.
struct Waiting {
  std::string title;
  std::string text;  // "needs approval", or it with ": " and the reason
  std::optional<std::string> approve_keys;
  std::optional<std::string> deny_keys;
  NodeId node;
  uint64_t since_ms = 0;
  uint8_t order = 0;  // 0 needs approval, 1 needs input, 2 failed, 3 bell
};
std::vector<Waiting> waiting(std::span<const StoredNode> nodes, std::string_view peer_prefix, const Hubs& hubs,
                             Manifests manifests);
// By order code, then node id; equal keys keep their order.
void sort_waiting(std::vector<Waiting>& entries);

// 5. Queued prompts whose terminal is idle, with the source of that state.
struct ReadyPrompt {
  NodeId node;
  AttentionSource source = AttentionSource::Process;
};
std::vector<ReadyPrompt> ready_prompts(const std::map<NodeId, std::string>& queued, std::string_view peer_prefix,
                                       const Hubs& hubs);

// 6. The notes' texts for a prompt: the note file's content when it can be
// read, else the text the view holds, else "".
struct NoteText {
  std::string title;
  std::string text;
};
std::vector<NoteText> note_texts(std::span<const StoredNode> nodes,
                                 const std::function<std::optional<std::string>(const StoredNode&)>& read_note_file,
                                 const std::map<NodeId, std::string>& held_texts);

// 7. One agent per running terminal for the phone companion.
struct AgentStatus {
  std::string peer_id;
  std::string canvas_name;
  std::string title;
  std::string state;  // "starting", "working", "idle", "done", "needs_you", "exited", "error"
};
std::vector<AgentStatus> companion_snapshot(std::span<const StoredNode> nodes, std::string_view peer_prefix,
                                            std::string_view canvas_name, const Hubs& hubs);
std::string_view companion_state(const std::optional<Attention>& attention);

// 8. The built-in agent presets that have a manifest, with its program.
struct AgentProgram {
  node::AgentPreset preset;
  std::string program;
};
std::vector<AgentProgram> agent_programs(Manifests manifests);

// 9. Every built-in agent preset and whether its program is found along
// `path` (no manifest: not installed). `resolves` is the launcher's
// resolution of a program along a PATH value, with no home folder.
struct InstalledAgent {
  node::AgentPreset preset;
  bool installed = false;
};
std::shared_ptr<const std::vector<InstalledAgent>> installed_agents(
    Manifests manifests, const std::optional<std::string>& path,
    const std::function<bool(std::string_view program, const std::optional<std::string>& path)>& resolves);

// 10. The built-in presets that can run read-only.
std::vector<node::AgentPreset> read_only_presets(Manifests manifests);

// 11. The built-in agent presets that can use agent accounts.
std::vector<node::AgentPreset> account_presets(Manifests manifests);

}  // namespace model::queries

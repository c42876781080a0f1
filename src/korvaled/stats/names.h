#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_wire/bridge.h"
#include "usage/sample/sample.h"

// How the usage facts name what the service observes: a layer's key text,
// a terminal's peer id, and the agent of a topology peer.
namespace korvaled::stats {

// "workspace:canvas@layer", always with the layer (also "base").
std::string layer_key_text(const host_wire::bridge::LayerKey& key);

// The layer prefix, ":", and the node number: w:c:3, w:c@feat:3.
std::string terminal_peer_id(const host_wire::bridge::LayerKey& key, std::uint64_t node);

// The agent a topology's program name stands for ("claude_code",
// "codex", "gemini_cli", "copilot_cli"); nothing for any other (a shell).
std::optional<usage::Agent> agent_of_program(std::string_view program);

// What is remembered of one terminal peer of a topology.
struct PeerInfo {
  std::string agent = "shell";  // the topology's program name
  std::optional<std::string> role;
  bool orchestrator = false;
  friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

}  // namespace korvaled::stats

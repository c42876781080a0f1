#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/host.h"
#include "host_wire/attention.h"
#include "korvaled/terminals/attention_port.h"

// What the bridges need of the service's terminals, each addressed by its
// peer address (WORKSPACE:CANVAS[@LAYER]:NODE). The service implements it
// over its terminal registry; tests over a few fake terminals.
namespace korvaled::bridges {

using terminals::AttentionKind;

// "shell" for no program and for "shell"; hooks for the agents that have
// them; every other program is watched as an agent.
AttentionKind kind_for(const std::optional<std::string>& program);

// Why something could not be done to a terminal: the bridge's kind of
// failure (no running terminal has that peer address or takes input, its
// input queue is full, or it failed otherwise) and the terminal's own text.
struct TerminalFailure {
  bridge_core::HostFailure::Kind kind = bridge_core::HostFailure::Kind::Io;
  std::string text;

  static TerminalFailure not_running() { return {bridge_core::HostFailure::Kind::NotRunning, {}}; }
};

class TerminalAccess {
 public:
  virtual ~TerminalAccess() = default;
  virtual bool running(std::string_view peer) = 0;
  // The id of the terminal that serves the peer now (ids are never reused
  // within a run of the service); nothing when none runs.
  virtual std::optional<std::uint64_t> run(std::string_view peer) = 0;
  // That terminal's attention; nothing when none runs.
  virtual std::optional<host_wire::attention::Status> attention(std::string_view peer) = 0;
  virtual std::optional<std::string> screen(std::string_view peer) = 0;
  // Since when that terminal's program has shown its ready prompt, steady;
  // nothing when it does not or none runs.
  virtual std::optional<std::uint64_t> ready_since(std::string_view peer) = 0;
  // How the peer's last program ended while none runs (Registry::ended).
  virtual std::optional<std::string> ended(std::string_view /*peer*/) { return std::nullopt; }
  // As a paste: line breaks become carriage returns, bracketed when the
  // program asked for it; `submit` enters it.
  virtual std::expected<void, TerminalFailure> paste(std::string_view peer, std::string_view text, bool submit) = 0;
  virtual std::expected<void, TerminalFailure> input(std::string_view peer, std::vector<std::uint8_t> bytes) = 0;
  virtual std::optional<std::string> hold(std::string_view peer, const std::optional<std::string>& agent) = 0;
  virtual std::optional<std::uint64_t> tokens(std::string_view peer, std::uint64_t since_ms) = 0;
  // An agent's hook event, for the terminal's attention.
  virtual void hook_event(std::string_view peer, std::string_view kind, std::string_view payload) = 0;
  virtual void set_kind(std::string_view peer, AttentionKind kind) = 0;
};

}  // namespace korvaled::bridges

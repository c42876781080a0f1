#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The little the terminal registry asks of the service's usage meter: learn
// each new terminal's agent and the transcript folders its environment
// names, and say whether a peer's agent sits at a usage limit. Which agents
// the meter reads is its own business; the quiet hub reads none.
namespace korvaled::terminals {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

class UsageHub {
 public:
  virtual ~UsageHub() = default;
  // A new terminal of the peer, as it was launched.
  virtual void watch(std::string_view peer_id, const std::optional<std::string>& agent, const EnvPairs& env) = 0;
  // Why the peer's agent should get no task now, or nothing.
  virtual std::optional<std::string> usage_hold(std::string_view peer_id, std::int64_t now_ms) = 0;
  // Tokens the peer's agent sessions used since then; nothing when none is known.
  virtual std::optional<std::uint64_t> tokens(std::string_view peer_id, std::uint64_t since_ms) = 0;
};

// A hub that learns nothing, never holds and knows no tokens (for tests
// that want no transcripts read).
std::shared_ptr<UsageHub> quiet_usage();

}  // namespace korvaled::terminals

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What the terminals tell the attention machinery, and the little they ask
// of it. The terminals feed observations of each terminal (output, a
// person's answer or key, notifications, the bell, the exit); the attention
// side turns them into attention states for desktops. A service without an
// attention component uses the quiet hub, which takes everything and says
// nothing.
namespace korvaled::terminals {

// The kind of program in a terminal: an agent read from its screen, an
// agent that reports through hook events, or a plain shell.
enum class AttentionKind {
  Agent,
  AgentHooks,
  Shell
};

// The transcript name of a kind: "agent", "agent_hooks", "shell".
std::string_view kind_name(AttentionKind kind);

namespace observe {
struct Output {
  std::uint64_t bytes = 0;  // size of one chunk of program output
};
struct Notify {
  std::optional<std::string> title;
  std::string body;
};
struct Bell {};
struct Answer {};  // a person sent a line or confirmed
struct Key {};     // a person pressed one key that may answer a prompt
struct Exit {
  bool success = false;
  std::uint32_t code = 0;
};
}  // namespace observe

using Observation =
    std::variant<observe::Output, observe::Notify, observe::Bell, observe::Answer, observe::Key, observe::Exit>;

// The attention tracker of one terminal. Called under the terminal's tracker
// lock, one batch at a time.
class AttentionTracker {
 public:
  virtual ~AttentionTracker() = default;
  // Observations made at one moment (wall-clock ms), in order.
  virtual void observe(std::span<const Observation> observations, std::uint64_t now_ms) = 0;
  virtual AttentionKind kind() const = 0;
  virtual void set_kind(AttentionKind kind) = 0;
};

// The service's attention hub, as the terminal registry uses it.
class AttentionHub {
 public:
  virtual ~AttentionHub() = default;
  // A tracker for a new terminal of the peer.
  virtual std::unique_ptr<AttentionTracker> track(std::string_view peer_id, AttentionKind kind,
                                                  std::uint64_t now_ms) = 0;
  // Why a task should not be delivered to an agent showing this screen
  // (a usage limit, hooks waiting for review), or nothing.
  virtual std::optional<std::string> hold_reason(std::string_view screen_text) = 0;
};

// A hub that keeps each tracker's kind and nothing else.
std::shared_ptr<AttentionHub> quiet_attention();

}  // namespace korvaled::terminals

#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge_core/host.h"
#include "bridge_core/peers/peers.h"

// Everything the bridge types into an agent's terminal, and when: only
// into a ready prompt that has stood a while, and notices kept until then.
namespace bridge_core {

class Typing {
 public:
  explicit Typing(const Peers& peers) : peers_(peers) {}
  Typing(const Typing&) = delete;
  Typing& operator=(const Typing&) = delete;

  // Every text the bridge types goes through here, cleaned of control
  // characters, and only into a ready prompt (at_ready_prompt): anywhere
  // else it is refused as held.
  HostResult type_into(BridgeHost& host, uint64_t node, std::string_view text, bool submit);
  // types_into(n) and a running terminal.
  bool typeable(BridgeHost& host, uint64_t node) const;
  // The one test before anything is typed into an agent: typeable, and its
  // program has shown its ready prompt for kSteadyPromptMs by the host's
  // word. Text typed anywhere else answers what the program asks (a folder
  // to trust, a sign-in), fills its field (a key to enter) or is lost while
  // it starts again; a moment's quiet is no prompt.
  bool at_ready_prompt(BridgeHost& host, uint64_t node) const;
  // A program that has only just started, or works with no hook yet, has
  // not come to its prompt: a task held for it is said to wait for its
  // start.
  bool past_its_start(BridgeHost& host, uint64_t node) const;
  // A notice for an agent (a result, a task it should stop on): typed now
  // at its ready prompt, else kept and typed by the tick once the prompt
  // stands, each at a prompt of its own and in the order given; dropped
  // when the program it was for has ended.
  void notify(BridgeHost& host, uint64_t node, std::string text, bool submit);
  // The tick's step that types the kept notices in.
  void type_kept(BridgeHost& host);

 private:
  const Peers& peers_;
  // Notices waiting for their agent's ready prompt, by node, oldest first,
  // each with the start of the terminal it was for.
  struct KeptText {
    std::optional<uint64_t> run;
    std::string text;
    bool submit = false;
  };
  std::unordered_map<uint64_t, std::deque<KeptText>> kept_;
};

// Why a task for an agent waits: nothing runs in its terminal.
inline constexpr std::string_view kNotRunningHold = "its terminal is not running";
// Why a task for an agent waits: its program has not reached its prompt yet,
// and its first questions (a folder to trust, a sign-in) may come first.
inline constexpr std::string_view kStartingHold = "it is still starting";
// Why a task for an agent waits: its program does not show its ready
// prompt now (it works, or draws something else there).
inline constexpr std::string_view kNotAtPromptHold = "it is not at its prompt";
// How long a program's ready prompt has stood before anything is typed
// into it: the host's rule, which desktops follow too.
using host_wire::attention::kSteadyPromptMs;

}  // namespace bridge_core

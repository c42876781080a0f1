#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvale-desktop/canvas/agents/launches/terminal_launch.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/launch_for.h"
#include "korvale-desktop/machines/terminal_hub/hub_types.h"
#include "model/node.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"

// The agent programs a canvas can run: this computer's looked for again
// along the login shell's PATH its home hub reports (recheck.cpp), those of
// the machine a canvas is kept on asked of its hub (programs_probe.cpp),
// the launches that wait for the look or were refused for a program it
// found, and the agents offered for adding (offered_agents.cpp). Nothing
// here waits for a host or a thread: answers are taken by a later settle.
// UI thread only.
//
//   programs.recheck_agents(/*force=*/true);  // the welcome card's "Look again"
//   ... programs.settle(now);                 // every tick: takes what came
namespace korvale_desktop::canvas::agents::programs {

using model::NodeId;
using Clock = std::chrono::steady_clock;

// How often the installed agents are looked for again at most, unforced.
inline constexpr std::chrono::seconds kRecheckEvery{5};
// How long a recheck waits for the host's login PATH.
inline constexpr std::chrono::seconds kLoginPathLimit{30};
// A new agent node's size.
inline constexpr float kAgentWidth = 480;
inline constexpr float kAgentHeight = 440;
// How long the job waits for a host to say which agent programs it has.
inline constexpr std::chrono::seconds kProgramsLimit{30};
// A machine's program list older than this is asked for again when the
// user opens the palette or the context menu.
inline constexpr std::chrono::seconds kProgramsStale{10};

class Programs {
 public:
  // `sync_terminals` runs the terminal pass, which starts what may go now.
  Programs(const nodes::AgentsDeps& deps, nodes::TerminalNodes& nodes, std::function<void()> sync_terminals);

  // ---- this computer's programs (recheck.cpp)
  // Looks again which agent programs this computer has, with the login
  // PATH the home hub reports, on a thread of its own: at most once every
  // kRecheckEvery unless forced; the result is taken by a later settle.
  void recheck_agents(bool force, Clock::time_point now = Clock::now());
  bool recheck_running() const;
  // The user is about to choose among the agents (the palette, the context
  // menu): a machine whose program list is over kProgramsStale old is asked
  // again, then this computer is looked at again, unforced.
  void look_for_agents(Clock::time_point now = Clock::now());
  // A launch of a program not found along this computer's search path
  // waits, rather than being refused, while the first look along the login
  // shell's PATH is still to come or under way. The program is remembered
  // for the node either way, so that a later recheck that finds it starts
  // the node.
  std::expected<launches::TerminalLaunch, crew::launch::LaunchError> while_looking(
      NodeId id, std::expected<launches::TerminalLaunch, crew::launch::LaunchError> launch);
  // The node's terminal runs, or the node left: no program is missing for it.
  void forget(NodeId id) { recheck_.missing.erase(id); }

  // ---- the programs of the canvas's machine (programs_probe.cpp)
  // For a canvas kept on another machine: asks its hub which of the agent
  // programs this desktop knows that machine has, once per connection of
  // the hub or again after a recheck request. Never waits: the answer is
  // taken by a later settle, or given up after kProgramsLimit.
  void programs_tick(Clock::time_point now = Clock::now());
  // The next programs tick asks again, even on the same connection.
  void request_programs_recheck();
  // The programs the last answer named: none before the first answer,
  // empty after a probe that got no list.
  const std::optional<std::set<std::string>>& installed_programs() const;
  // The last probe got no list (an error, no answer in time, or none).
  bool programs_probe_failed() const;

  // Takes the programs probe's answer and a finished recheck's result once
  // they came or took too long; the launches that waited for the recheck or
  // were refused for a program it found are tried again.
  void settle(Clock::time_point now);

  // ---- the agents offered (offered_agents.cpp)
  // Every agent the installed list knows, in its order, with whether it can
  // run on this canvas's machine.
  std::vector<std::pair<model::node::AgentPreset, bool>> offered_agents() const;
  // This canvas's machine said which agent programs it has.
  bool programs_known() const { return installed_programs_.has_value() && !programs_failed_; }
  // A new terminal node for the preset at a canvas point, selected and
  // started, on the user's one account for its program if there is one; a
  // refused add becomes the notice.
  void add_agent_at(model::node::AgentPreset preset, float x, float y);
  // The id of the user's agent account for the program when there is
  // exactly one; none with several (the user picks) or none.
  std::optional<std::string> only_account(const model::node::AgentPreset& preset) const;

 private:
  const model::WorkspaceDocument& document() const { return nodes_.document(); }
  void settle_programs(Clock::time_point now);
  void settle_recheck(Clock::time_point now);
  bool looking_for_programs() const;
  // After a recheck: the launches it may now let go.
  void retry_missing();

  const nodes::AgentsDeps& deps_;
  nodes::TerminalNodes& nodes_;
  std::function<void()> sync_terminals_;

  // ---- the recheck of installed agents
  struct Recheck {
    // The scan's result, with whether the host gave a login PATH.
    struct Found {
      crew::launch::Installed installed;
      bool login_path = false;
    };
    std::optional<sys::OneShot<Found>> answer;
    crew::launch::Installed before;
    std::optional<Clock::time_point> last;
    bool login_path_arrived = false;
    int retries = 0;
    std::optional<Clock::time_point> retry_at;
    // Nodes whose launch waits for the look along the login shell's PATH,
    // or was refused for a program it did not find, with that program.
    std::map<NodeId, std::string> missing;
    // The look's thread; last, so that it is joined before the rest goes.
    sys::ThreadSet threads;
  };

  // ---- agent programs of the canvas's machine
  struct ProgramsProbe {
    sys::OneShot<machines::terminal_hub::Outcome<std::vector<std::string>>> answer;
    Clock::time_point deadline;
    // The hub's connection the question went out on.
    std::uint64_t connection = 0;
  };
  // The question out and its answer not yet taken.
  std::optional<ProgramsProbe> programs_probe_;
  bool programs_recheck_ = false;
  bool programs_failed_ = false;
  std::optional<std::set<std::string>> installed_programs_;
  std::uint64_t probed_connection_ = 0;
  std::optional<Clock::time_point> probe_started_;

  // Last: its thread is joined before the rest of the section goes.
  Recheck recheck_;
};

}  // namespace korvale_desktop::canvas::agents::programs

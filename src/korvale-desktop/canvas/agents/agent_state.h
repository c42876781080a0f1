#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_wire/attention.h"
#include "korvale-desktop/crew/launch/installed.h"
#include "korvale-desktop/canvas/agent_sheet/sheet.h"
#include "korvale-desktop/canvas/agents/agent_terminals.h"
#include "korvale-desktop/canvas/agents/restart.h"
#include "korvale-desktop/canvas/agents/terminal_launch.h"
#include "korvale-desktop/canvas/surface/needs_you_port.h"
#include "platform/sys/channel.h"
#include "companion_wire/records.h"
#include "platform/sys/thread_set.h"
#include "term/snapshot.h"

// The agents' terminals' bookkeeping, shared by the job's source files.
namespace korvale_desktop::canvas {

inline constexpr std::string_view kLog = "canvas";

struct AgentTerminals::State {
  // ---- terminals
  // Nodes whose terminal was asked of the hub; not asked again while here.
  std::set<NodeId> launched;
  // Where each launched node's terminal was started: the node's host then
  // (none: this computer) and the hub that was asked, which closes it.
  struct Started {
    std::optional<std::string> host;
    machines::terminal_hub::TerminalHub hub;
  };
  std::map<NodeId, Started> started_on;
  std::map<NodeId, NodeNote> notes;
  // Agent launches held by the cap check, since when each was first held.
  std::map<NodeId, Clock::time_point> held_since;
  // The terminal nodes of the last reconciliation.
  std::set<NodeId> terminal_nodes;
  // The home hub's connection generation last seen while it was connected,
  // and each machine hub's by machine key.
  std::optional<std::uint64_t> seen_generation;
  std::map<std::string, std::uint64_t> machine_generations;
  // Remote hubs that agent launches wait for: not connected when the last
  // reconciliation looked (each once).
  std::vector<machines::terminal_hub::TerminalHub> waiting_hubs;
  // The terminal that takes the keyboard.
  std::optional<NodeId> focused;

  // The versions probe's stores last seen: launches waiting for an agent's
  // version try again when it rises.
  std::uint64_t versions_seen = 0;

  // Restarts waiting for their key, retried on every terminal refresh.
  std::map<NodeId, Restart> pending_restarts;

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
  } recheck;

  // ---- agent programs of the canvas's machine
  struct ProgramsProbe {
    sys::OneShot<machines::terminal_hub::Outcome<std::vector<std::string>>> answer;
    Clock::time_point deadline;
    // The hub's connection the question went out on.
    std::uint64_t connection = 0;
  };
  // The question out and its answer not yet taken.
  std::optional<ProgramsProbe> programs_probe;
  bool programs_recheck = false;
  bool programs_failed = false;
  std::optional<std::set<std::string>> installed_programs;
  std::uint64_t probed_connection = 0;
  std::optional<Clock::time_point> probe_started;

  // ---- attention
  using Seen = std::pair<host_wire::attention::State, std::uint64_t>;
  std::map<NodeId, Seen> last_attention;
  std::map<NodeId, Seen> prior_attention;
  std::set<NodeId> noticed_bells;
  // Whether each approval's screen shows how to answer it, worked out once
  // per question (`waiting` runs on every frame and companion tick): read
  // again only while it did not, once the screen has changed.
  struct Answerable {
    std::optional<std::string> prompt;
    std::uint64_t since_ms = 0;
    std::uint64_t screen_at = 0;  // the newest output record the screen held
    bool answerable = false;
  };
  std::map<NodeId, Answerable> answerable;

  // ---- prompts waiting for an idle agent, and the away state
  std::map<NodeId, std::string> pending_prompts;
  struct Away {
    // Wall-clock milliseconds of the last tick and the last write of
    // "last-active"; 0: none.
    std::uint64_t last_tick = 0;
    std::uint64_t last_write = 0;
    // The journal asked for, since when the user was away, and until when
    // the answer is waited for.
    struct Asked {
      sys::OneShot<machines::terminal_hub::Outcome<std::vector<host_wire::attention::JournalEntry>>> answer;
      std::uint64_t since = 0;
      Clock::time_point deadline;
    };
    std::optional<Asked> asked;
    std::optional<surface::AwayRecord> record;
  } away;

  // ---- the companion: the journal asked for its recent lines, and those
  // lines, newest first.
  struct Companion {
    std::optional<Clock::time_point> fetched;
    std::optional<sys::OneShot<machines::terminal_hub::Outcome<std::vector<host_wire::attention::JournalEntry>>>> asked;
    std::vector<companion_wire::RecentLine> recent;
  } companion;

  // ---- the usage-limit key rotation and the harvest
  std::map<NodeId, Rotation> rotations;
  std::vector<Clock::time_point> key_stamps;
  std::map<NodeId, Clock::time_point> bell_flashes;
  // The last snapshot of each terminal node, shared with paints under way.
  std::map<NodeId, std::shared_ptr<const term::snapshot::Snapshot>> snapshots;
  // A redraw once a bell's flash has ended.
  std::optional<Clock::time_point> bell_redraw;

  // ---- the agent sheet: the open one, at most one, and how many were opened
  std::optional<agent_sheet::AgentSheet> sheet;
  uint64_t sheet_openings = 0;
};

}  // namespace korvale_desktop::canvas

#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host_wire/attention.h"
#include "host_wire/bridge.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"
#include "korvale-desktop/agent_launch/installed.h"
#include "korvale-desktop/canvas/canvas_view.h"
#include "korvale-desktop/canvas/intent_rights.h"
#include "store/writer.h"

// The canvas view's bookkeeping, shared by its source files.
namespace korvale_desktop::canvas {

inline constexpr std::string_view kLog = "canvas";
// The label of a terminal node whose agent the user stopped, saying where:
// from the usage panel's list of running agents, or from the node's own
// menu.
inline constexpr std::string_view kStoppedNote =
    "stopped from Usage → Running agents. Right-click it and choose Restart to run it again";
inline constexpr std::string_view kStoppedFromMenuNote =
    "stopped from its menu (Stop agent). Right-click it and choose Restart to run it again";
inline bool stopped_by_user(const NodeNote& note) {
  return note.kind == NodeNote::Kind::NotLaunched && (note.text == kStoppedNote || note.text == kStoppedFromMenuNote);
}

struct CanvasView::Impl {
  // ---- the view's two doors, kept with its bookkeeping (members of the
  // view's own, so they reach all of it)
  // What apply_command does once a command changed the document: the
  // controller and the terminals follow it (as apply does), only the
  // controller, or nothing (the caller follows itself, or the pass is the
  // terminals' own).
  enum class Follow : std::uint8_t {
    All,
    Controller,
    Nothing,
  };
  // One command through the view's session: the one door of every change,
  // which apply takes for each of its commands (canvas_view.cpp). Gives the
  // session's answer and sets no notice, selection or redraw.
  static app_core::session::Dispatched apply_command(CanvasView& view, app_core::AppCommand command, Follow follow);
  // How start_terminal hands a launch to the hub: a new terminal (kept when
  // the hub has one under its peer id already), or one in place of the
  // terminal under its peer id.
  enum class StartAs : std::uint8_t {
    New,
    Replacing,
  };
  // The one road from a node to its terminal (terminals.cpp): starts the
  // launch on the hub hub_for gives the node, marks it an agent or not and
  // records that hub and the node's host as where it runs. False, starting
  // nothing, when the node has no hub now or the Codex hooks' offer was
  // lost and the rebuilt launch does not go.
  static bool start_terminal(CanvasView& view, const model::StoredNode& node, TerminalLaunch launch, StartAs as);

  // While it lives, the writer refuses saves of a newer document's file.
  std::optional<store::ReadOnlyMark> read_only_mark;

  // ---- terminals
  // Nodes whose terminal was asked of the hub; not asked again while here.
  std::set<NodeId> launched;
  // Where each launched node's terminal was started: the node's host then
  // (none: this computer) and the hub that was asked, which closes it.
  struct Started {
    std::optional<std::string> host;
    terminal_hub::TerminalHub hub;
  };
  std::map<NodeId, Started> started_on;
  std::map<NodeId, NodeNote> notes;
  // Agent launches held by the cap check, since when each was first held.
  std::map<NodeId, Clock::time_point> held_since;
  // The terminal nodes of the last reconciliation.
  std::set<NodeId> terminal_nodes;
  // The hub's connection generation last seen while it was connected.
  std::optional<std::uint64_t> seen_generation;

  // Restarts waiting for their key, retried on every terminal refresh.
  std::map<NodeId, Restart> pending_restarts;

  // ---- the recheck of installed agents
  struct Recheck {
    // The scan's result, with whether the host gave a login PATH.
    struct Found {
      agent_launch::Installed installed;
      bool login_path = false;
    };
    std::optional<sys::OneShot<Found>> answer;
    agent_launch::Installed before;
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

  // ---- bridge
  std::optional<host_wire::bridge::Topology> pushed_topology;
  std::uint64_t last_revision = 0;
  std::uint64_t revision_counter = 0;

  // ---- intents
  Recruits recruits;

  // ---- attention
  using Seen = std::pair<host_wire::attention::State, std::uint64_t>;
  std::map<NodeId, Seen> last_attention;
  std::map<NodeId, Seen> prior_attention;
  std::set<NodeId> noticed_bells;

  // ---- notices
  // The hub's notice about lost input as the last pass saw it.
  std::optional<std::string> input_notice;

  // ---- deleting
  // Terminal nodes deleted while they ran, with their titles: an undo
  // brings them back with a new shell only.
  std::map<NodeId, std::string> stopped_jobs;

  // ---- agent programs of the canvas's machine
  struct ProgramsProbe {
    sys::OneShot<terminal_hub::Outcome<std::vector<std::string>>> answer;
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

  // ---- attention outputs: prompts, note changes, the away state
  std::map<NodeId, std::string> pending_prompts;
  std::set<NodeId> changed_notes;
  struct Away {
    // Wall-clock milliseconds of the last tick and the last write of
    // "last-active"; 0: none.
    std::uint64_t last_tick = 0;
    std::uint64_t last_write = 0;
    // The journal asked for, since when the user was away, and until when
    // the answer is waited for.
    struct Asked {
      sys::OneShot<terminal_hub::Outcome<std::vector<host_wire::attention::JournalEntry>>> answer;
      std::uint64_t since = 0;
      Clock::time_point deadline;
    };
    std::optional<Asked> asked;
    std::optional<canvas_surface::AwayRecord> record;
  } away;
  // ---- background jobs' results waiting for the UI thread, when the view
  // has no foreground executor (background.cpp)
  struct Inbox {
    std::mutex mu;
    std::deque<std::function<void()>> results;
  };
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();

  // ---- timers and saving
  std::optional<Clock::time_point> next_heartbeat;
  std::optional<Clock::time_point> next_redraw;
  // The notice shown for a failed save, to be cleared once saving works.
  std::optional<std::string> save_notice;
};

}  // namespace korvale_desktop::canvas

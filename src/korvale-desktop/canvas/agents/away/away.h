#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "host_wire/attention.h"
#include "korvale-desktop/canvas/agents/nodes/agents_deps.h"
#include "korvale-desktop/canvas/agents/nodes/terminal_nodes.h"
#include "korvale-desktop/canvas/surface/ports/needs_you_port.h"
#include "korvale-desktop/machines/terminal_hub/job_fwd.h"
#include "platform/sys/channel.h"

// The user's absence from the canvas: the tick that notices it, the
// "last-active" file in the state folder that carries the last moment of
// presence across runs, the home host's journal asked for on return, and
// the banner's rows made from its answer (away.cpp). The answer is taken by
// a later tick, so the UI thread never waits for the host. UI thread only.
//
//   away.tick(now);  // the heartbeat, and the window becoming active
//   if (const auto& record = away.record()) show_banner(*record);
namespace korvale_desktop::canvas::agents::away {

using Clock = std::chrono::steady_clock;

class Away {
 public:
  Away(const nodes::AgentsDeps& deps, const nodes::TerminalNodes& nodes);

  // Run by the heartbeat and when the window becomes active. After five
  // minutes away the home host's journal since then is asked for; its rows
  // become the away record. Writes "last-active" at most once a minute.
  void tick(Clock::time_point now);
  // The same at a given wall-clock time (milliseconds since the epoch).
  void tick_at(Clock::time_point now, std::uint64_t now_ms);
  // What the agents' terminals recorded while the user was away, until
  // dismissed or replaced by a later absence.
  const std::optional<surface::AwayRecord>& record() const { return record_; }
  void dismiss();
  // Reads "last-active" as the last tick (creation).
  void load_last_active();

 private:
  // Takes the journal's answer once it came or took too long.
  void settle(Clock::time_point now, std::uint64_t now_ms);

  const nodes::AgentsDeps& deps_;
  const nodes::TerminalNodes& nodes_;
  // Wall-clock milliseconds of the last tick and the last write of
  // "last-active"; 0: none.
  std::uint64_t last_tick_ = 0;
  std::uint64_t last_write_ = 0;
  // The journal asked for, since when the user was away, and until when
  // the answer is waited for.
  struct Asked {
    sys::OneShot<machines::terminal_hub::Outcome<std::vector<host_wire::attention::JournalEntry>>> answer;
    std::uint64_t since = 0;
    Clock::time_point deadline;
  };
  std::optional<Asked> asked_;
  std::optional<surface::AwayRecord> record_;
};

}  // namespace korvale_desktop::canvas::agents::away

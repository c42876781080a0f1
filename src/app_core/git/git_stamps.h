#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_core/git/git_sync.h"
#include "bridge_core/stamper.h"
#include "files/head_mark.h"
#include "platform/sys/thread_set.h"

// The git stamps of one canvas: when a task crosses between machines, the
// relay asks them, item by item, whether to add a note telling the
// recipient where the sender's work is ("Sender is on lab, branch fix at
// 1a2b3c4; here it is korvale-lab/fix (git log korvale-lab/fix)."). They
// keep the latest git sync run per attached machine. An item sent after
// that run is stamped from it at once while the sender's checkout has not
// moved since the run began (home's read from its files here, the
// machine's as its host told); otherwise a fresh run starts and the item is
// held (for at most 30 seconds of waiting, not counting time a password
// prompt stands open) until it is done. `stamp` never waits for git: runs
// go on threads of their own, named "git-sync-" and the machine.
namespace app_core::git_sync {

// Performs one sync run on the calling thread; the run moves nothing
// before `shared` agrees (SyncOptions::before_transfer). An empty verdict
// agrees.
using Runner = std::function<Report(const std::filesystem::path& project, const std::string& machine,
                                    const Remote& remote, const Verdict& shared)>;
// Whether the password prompt of an askpass token waits for the user.
using PromptOpen = std::function<bool(std::string_view token)>;

inline constexpr uint64_t kWaitLimitMs = 30000;

// What a machine's host told of its checkout's moves: over which of its
// connections, and how many so far. Equal tells mean it did not move.
struct FarTold {
  uint64_t connection = 0;
  uint64_t moves = 0;
  friend bool operator==(const FarTold&, const FarTold&) = default;
};
// The machine's tell now; none when its host does not tell of moves.
using FarMoves = std::function<std::optional<FarTold>(const std::string& machine)>;
// Whether the home checkout and the machine's still share history, asked
// afresh for every run: called on the run's own thread as it starts, with
// home's commits the machine held after the last run that synced (empty
// when none did), it gives the verdict the run asks with its look before
// anything crosses. A checkout swapped for another repository since it was last
// checked gets nothing of home's and gives nothing.
using StillShared = std::function<Verdict(const std::string& machine, const std::set<std::string>& known)>;

// The run of one machine: its report lands in the slot when done.
struct Job {
  struct Slot {
    std::mutex mutex;
    std::optional<Report> report;
  };
  std::shared_ptr<Slot> slot;
  uint64_t started = 0;  // ms since the Unix epoch
  // Both checkouts as they stood when the run began, before it read them.
  std::optional<std::string> home_mark;
  std::optional<FarTold> far_told;

  // A copy of the report; none while the run goes on.
  std::optional<Report> report() const;
};

struct ItemClock {
  uint64_t since = 0;   // first stamped
  uint64_t seen = 0;    // last stamped
  uint64_t waited = 0;  // counted towards the limit
  friend bool operator==(const ItemClock&, const ItemClock&) = default;
};

class Stamps final : public bridge_core::relay::Stamper {
 public:
  static Stamps with_runner(std::filesystem::path dir, std::shared_ptr<const Runner> runner);

  std::filesystem::path dir;
  // Machines expected to become remotes: their items wait rather than go
  // out unstamped.
  std::vector<std::string> unsettled;
  std::shared_ptr<const Runner> runner;
  std::unordered_map<std::string, ItemClock> clocks;
  std::unordered_map<std::string, Job> jobs;
  std::map<std::string, Remote> remotes;
  std::shared_ptr<const PromptOpen> prompt_open;
  // Called on a run's own thread once its report is in: the relay goes on
  // with the items the run held instead of at its next pass.
  std::shared_ptr<const std::function<void()>> finished;
  // The runs' threads, shared by every copy: the last copy to go waits for
  // a run under way (each git command has its time limit) and joins it.
  std::shared_ptr<sys::ThreadSet> runs = std::make_shared<sys::ThreadSet>();
  // What each machine's host told of its checkout's moves; none: every item
  // from a machine waits for a run of its own.
  std::shared_ptr<const FarMoves> far_moves;
  // Asked for every run; none: runs go without asking. A run it refuses
  // reports its text as the run's failure.
  std::shared_ptr<const StillShared> still_shared;

  // Drops the jobs of machines no longer among the remotes (their runs go
  // on unobserved), then takes the new map.
  void set_remotes(std::map<std::string, Remote> next);
  // Starts a run of the machine (when it is a remote), replacing its job.
  void start(const std::string& machine, uint64_t now_ms);
  // When the machine's run started: the running one's, or now for a fresh
  // one; none when the machine is not a remote.
  std::optional<uint64_t> sync_now(const std::string& machine, uint64_t now_ms);

  bridge_core::relay::Stamp stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                  const std::optional<std::string>& recipient_machine, uint64_t now_ms) override;
  void keep(std::span<const std::string> keys) override;

 private:
  Stamps() = default;
  // The home checkout's head mark now; none outside a checkout.
  std::optional<std::string> home_mark();
  std::optional<FarTold> far_told(const std::string& machine) const;
  // Whether the sender's side is as it was when the job's run began, so
  // the run's facts still hold for an item sent since.
  bool still_holds(const Job& job, const Report& report, const std::optional<std::string>& sender_machine);

  std::optional<files::GitDirs> home_dirs_;
};

// One canvas's stamps shared by its view and its relay passes: every
// operation takes the lock. No git command ever runs under it.
class SharedStamps final : public bridge_core::relay::Stamper {
 public:
  explicit SharedStamps(Stamps stamps) : shared_(std::make_shared<Locked>(std::move(stamps))) {}

  // Runs `fn` with the stamps under the lock.
  template <typename Fn>
  auto with(Fn&& fn) const {
    std::lock_guard lock(shared_->mutex);
    return std::forward<Fn>(fn)(shared_->stamps);
  }

  bridge_core::relay::Stamp stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                                  const std::optional<std::string>& recipient_machine, uint64_t now_ms) override;
  void keep(std::span<const std::string> keys) override;

 private:
  struct Locked {
    explicit Locked(Stamps s) : stamps(std::move(s)) {}
    std::mutex mutex;
    Stamps stamps;
  };
  std::shared_ptr<Locked> shared_;
};

}  // namespace app_core::git_sync

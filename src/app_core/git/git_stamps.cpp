/*
 * Decides whether a queued item gets a note on the sender's git state now, has to wait for one, or
 * goes without. A stamp call looks up the machine's sync job and starts one if there is none or
 * its report is too old; the run happens in the background and leaves its report in a slot shared
 * with the job, guarded by a mutex. A clock per item adds up its waiting, so a slow sync holds an
 * item only up to kWaitLimitMs. The owner calls keep to drop the clocks of items that are gone.
 */
#include "app_core/git/git_stamps.h"

#include <algorithm>

#include <fmt/format.h>

namespace app_core::git_sync {

namespace {

namespace stamp = bridge_core::relay::stamp;
using bridge_core::relay::Stamp;

constexpr std::string_view kAskpassToken = "KORVALE_ASKPASS_TOKEN";

bool listed(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The note for a finished report, or none when the side has no HEAD facts.
Stamp stamp_text(const Report& report, const std::optional<std::string>& sender,
                 const std::optional<std::string>& recipient) {
  // A sender machine means the sender works on the attached side, so its HEAD is the report's far
  // one; without it the sender is at home.
  const std::optional<Head>& pair = sender ? report.there : report.here;
  if (!pair) return stamp::None{};
  const std::string label = sender ? *sender : std::string("the home machine");
  std::optional<std::string> ref;
  if (report.result) {
    // A fetched branch lands in the home checkout, so the ref is named only for a recipient at
    // home: from "lab", branch main reads korvale-lab/main. Between two attached machines the note
    // carries no ref. A pushed branch is korvale-local/main on the other side.
    if (sender && !recipient && listed(report.result->fetched, pair->branch)) {
      ref = fmt::format("korvale-{}/{}", *sender, pair->branch);
    } else if (!sender && listed(report.result->pushed, pair->branch)) {
      ref = fmt::format("korvale-local/{}", pair->branch);
    }
  }
  if (ref) {
    return stamp::Text{fmt::format("Sender is on {}, branch {} at {}; here it is {} (git log {}).", label, pair->branch,
                                   pair->id, *ref, *ref)};
  }
  return stamp::Text{fmt::format("Sender is on {}, branch {} at {}.", label, pair->branch, pair->id)};
}

}  // namespace

// Empty while the run is still going. The report is copied under the lock because the background
// task may be storing it at this moment.
std::optional<Report> Job::report() const {
  if (!slot) return std::nullopt;
  std::lock_guard lock(slot->mutex);
  return slot->report;
}

Stamps Stamps::with_runner(std::filesystem::path dir, std::shared_ptr<const Runner> runner) {
  Stamps stamps;
  stamps.dir = std::move(dir);
  stamps.runner = std::move(runner);
  return stamps;
}

void Stamps::set_remotes(std::map<std::string, Remote> next) {
  // A run still going for a removed machine is not stopped; it holds its own reference to the slot
  // and finishes into it unread.
  std::erase_if(jobs, [&](const auto& job) { return !next.contains(job.first); });
  remotes = std::move(next);
}

void Stamps::start(const std::string& machine, uint64_t now_ms) {
  const auto found = remotes.find(machine);
  if (found == remotes.end()) return;
  // Every run gets a fresh slot, so one that finishes late cannot overwrite the report of a newer
  // run.
  auto slot = std::make_shared<Job::Slot>();
  // What the machine held after the last run that synced with it.
  std::set<std::string> known;
  if (const auto job = jobs.find(machine); job != jobs.end()) {
    // report() returned a copy, so moving the ids out leaves the job's own report whole. After a
    // failed run the set stays empty.
    if (auto report = job->second.report(); report && report->result) known = std::move(report->far_ids);
  }
  // Everything is captured by value, so the task never reads this object while the caller goes on
  // changing it.
  auto started = runs->spawn("git-sync-" + machine, [dir = dir, machine, remote = found->second, runner = runner, slot,
                                                     finished = finished, still_shared = still_shared,
                                                     known = std::move(known)] {
        // Bound to the checkouts as they are now, not as they were checked.
        const Verdict shared = still_shared && *still_shared ? (*still_shared)(machine, known) : Verdict{};
        Report report = runner && *runner ? (*runner)(dir, machine, remote, shared)
                                          : Report{std::unexpected(std::string("no git sync runner")), {}, {}};
        {
          std::lock_guard lock(slot->mutex);
          slot->report = std::move(report);
        }
        // Called after the report is stored and the lock released, so a callback may read the
        // report at once without blocking on the mutex.
        if (finished && *finished) (*finished)();
      });
  // The failure is stored as a finished report; an empty slot would look like a run that never
  // ends.
  if (!started) {
    std::lock_guard lock(slot->mutex);
    slot->report = Report{std::unexpected(fmt::format("could not start git: {}", started.error().text())), {}, {}};
  }
  jobs[machine] = Job{std::move(slot), now_ms, home_mark(), far_told(machine)};
}

std::optional<std::string> Stamps::home_mark() {
  // Only a successful lookup is remembered; until then each call tries again.
  if (!home_dirs_) home_dirs_ = files::git_dirs_of(dir);
  return home_dirs_ ? files::head_mark(*home_dirs_) : std::nullopt;
}

std::optional<FarTold> Stamps::far_told(const std::string& machine) const {
  return far_moves && *far_moves ? (*far_moves)(machine) : std::nullopt;
}

// Compares the sender's side alone with the mark saved when the job was made. A failed run or a
// missing mark never holds, so doubt leads to a new run.
bool Stamps::still_holds(const Job& job, const Report& report, const std::optional<std::string>& sender_machine) {
  if (!report.result) return false;
  if (sender_machine) return job.far_told && far_told(*sender_machine) == job.far_told;
  return job.home_mark && home_mark() == job.home_mark;
}

std::optional<uint64_t> Stamps::sync_now(const std::string& machine, uint64_t now_ms) {
  if (!remotes.contains(machine)) return std::nullopt;
  // A run still going is not doubled; the caller gets that run's start time instead.
  if (const auto job = jobs.find(machine); job != jobs.end() && !job->second.report()) return job->second.started;
  start(machine, now_ms);
  return now_ms;
}

Stamp Stamps::stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                    const std::optional<std::string>& recipient_machine, uint64_t now_ms) {
  // The sender's machine goes first, since the note describes the sender. With neither set, both
  // are at home and there is nothing to sync.
  const std::optional<std::string>& chosen = sender_machine ? sender_machine : recipient_machine;
  if (!chosen) return stamp::None{};
  const std::string& machine = *chosen;
  const auto remote = remotes.find(machine);
  const bool is_remote = remote != remotes.end();
  // An unsettled machine has no remote to sync with yet, so its items are held below until one
  // appears or their time runs out.
  if (!is_remote && !listed(unsettled, machine)) return stamp::None{};

  bool prompt = false;
  if (is_remote && prompt_open && *prompt_open) {
    for (const auto& [name, value] : remote->second.env) {
      if (name == kAskpassToken) {
        prompt = (*prompt_open)(value);
        break;
      }
    }
  }

  // An existing clock is kept as it is. Calls at 1000 and 1400 ms make waited 400; one at 5000
  // with a prompt open adds nothing but moves seen on; one at 5200 makes it 600. A time that runs
  // backwards adds nothing either, which also keeps the unsigned subtraction from wrapping.
  ItemClock& clock = clocks.try_emplace(std::string(key), ItemClock{now_ms, now_ms, 0}).first->second;
  if (!prompt && now_ms > clock.seen) clock.waited += now_ms - clock.seen;
  clock.seen = std::max(clock.seen, now_ms);
  const bool waited_out = clock.waited >= kWaitLimitMs;

  if (!is_remote) return waited_out ? Stamp(stamp::None{}) : Stamp(stamp::Hold{});
  const auto job = jobs.find(machine);
  if (job == jobs.end()) {
    if (waited_out) return stamp::None{};
    start(machine, now_ms);
    return stamp::Hold{};
  }
  const std::optional<Report> report = job->second.report();
  if (!report) return waited_out ? Stamp(stamp::None{}) : Stamp(stamp::Hold{});
  // A run started at or after the item was first seen is always recent enough, so the new run
  // begun here will satisfy this test once it reports.
  if (job->second.started < clock.since && !still_holds(job->second, *report, sender_machine)) {
    // A report older than the item stamps it only while the sender's
    // checkout is as it was when the run began.
    if (waited_out) return stamp::None{};
    start(machine, now_ms);
    return stamp::Hold{};
  }
  // A failed run gets here too: if it still carries the sender's HEAD, the note is written without
  // a ref.
  return stamp_text(*report, sender_machine, recipient_machine);
}

// A key that is dropped and later comes back starts waiting from zero again.
void Stamps::keep(std::span<const std::string> keys) {
  std::erase_if(clocks,
                [&](const auto& clock) { return std::find(keys.begin(), keys.end(), clock.first) == keys.end(); });
}

Stamp SharedStamps::stamp(std::string_view key, const std::optional<std::string>& sender_machine,
                          const std::optional<std::string>& recipient_machine, uint64_t now_ms) {
  return with([&](Stamps& stamps) { return stamps.stamp(key, sender_machine, recipient_machine, now_ms); });
}

void SharedStamps::keep(std::span<const std::string> keys) {
  with([&](Stamps& stamps) { stamps.keep(keys); });
}

}  // namespace app_core::git_sync

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvale-desktop/statistics/worker/session_accounts.h"
#include "model/agent.h"
#include "usage/meter/meter.h"
#include "usage/scan/roots.h"
#include "usage/scan/scanner.h"

// The live usage of this computer's agents: a thread, "usage-scan", reads
// their transcripts every 30 seconds (KORVALE_USAGE_SCAN_MS) into one meter
// of the last eight days, which the canvas's usage panel reads. The agents'
// folders are looked for again as it runs, and agent accounts add theirs
// through its account roots; the account each session was launched on is
// told through its session accounts (session_accounts.h), which it keeps in
// the state folder. Start-up owns the one LiveUsage of the run; nothing here
// touches the statistics store.
//
//   live->start({.off = config.no_usage, .home = config.usage_home, .env = env});
//   if (live->usage.scanned) { std::lock_guard lock(live->usage.mutex); read(live->usage.meter); }
//   { std::lock_guard lock(live->account_roots.mutex); live->account_roots.roots.push_back(*root); }
namespace korvale_desktop::statistics::worker {

inline constexpr std::chrono::seconds kScanPause{30};
// During the pause, how often the transcripts agents wrote lately are
// looked at: a call one writes reaches the meter within about this.
inline constexpr std::chrono::milliseconds kLookEvery{1000};
inline constexpr std::int64_t kLookBackMs = 691'200'000;
// The home's default roots are looked for again every this many passes, so
// that a folder an agent makes on its first run (a new user's
// ~/.claude/projects) counts from the next pass, not from the desktop's
// next start. The look is a few stat calls: every pass, unless
// KORVALE_USAGE_ROOTS_EVERY says otherwise.
inline constexpr std::uint64_t kRootsEvery = 1;

struct Usage {
  std::mutex mutex;  // guards `meter`
  ::usage::meter::Meter meter;
  // False until the first pass is done; readers ignore the meter till then.
  std::atomic<bool> scanned{false};
  // Set once the scan thread runs: without it there is no usage to read
  // (KORVALE_NO_USAGE "1", no home folder, no thread).
  std::atomic<bool> started{false};
  // The SessionAccounts generation the meter's samples were stamped for
  // (under `mutex`).
  std::uint64_t accounts_stamped = 0;
};

// Transcript roots of agent accounts, waiting for the scan's next pass.
struct AccountRoots {
  std::mutex mutex;
  std::vector<::usage::scan::Root> roots;
};

// What start-up read of the environment for the scan.
struct ScanStart {
  bool off = false;                         // KORVALE_NO_USAGE is "1"
  std::optional<std::filesystem::path> home;  // none: no scan
  ::usage::scan::EnvReader env;             // for the agents' own home variables
  std::chrono::milliseconds pause = kScanPause;  // KORVALE_USAGE_SCAN_MS
  std::uint64_t roots_every = kRootsEvery;         // KORVALE_USAGE_ROOTS_EVERY
  // Where the sessions' accounts are kept (kSessionAccountsFile in the
  // state folder); none: in memory only.
  std::optional<std::filesystem::path> sessions_file;
};

// The scanner over the home's roots that exist now, reading nothing older
// than eight days.
::usage::scan::Scanner home_scanner(const std::filesystem::path& home, const ::usage::scan::EnvReader& env,
                                    std::chrono::system_clock::time_point now);

// One pass: account roots added, old parser state forgotten, new records
// into the meter, the samples of the sessions told stamped with the account
// each was launched on (every kept sample again when what was told changed
// since), the meter pruned, the sessions' accounts written when they
// changed; then `scanned` is set. Whether it read anything.
bool pass(::usage::scan::Scanner& scanner, Usage& usage, AccountRoots& waiting, std::int64_t now_ms,
          SessionAccounts& accounts);

// The scan thread's loop over a home: passes with the home's default roots
// looked for again when due, each that read something followed by `read()`,
// then the pause, in `rest` steps of kLookEvery at most, cut short once a
// transcript read lately changed; until `rest` says to stop (the desktop's
// own thread never does).
void run(const ScanStart& how, Usage& usage, AccountRoots& waiting, SessionAccounts& accounts,
         const std::function<bool(std::chrono::milliseconds)>& rest, const std::function<void()>& read = {});

// The live usage of the run and its scan thread.
struct LiveUsage {
  LiveUsage() = default;
  // Ends the scan thread at its next rest, and waits for it.
  ~LiveUsage();
  LiveUsage(const LiveUsage&) = delete;
  LiveUsage& operator=(const LiveUsage&) = delete;

  // Reads the sessions' accounts kept, then starts the thread unless the
  // scan is off or has no home; a thread that cannot be started is logged.
  void start(ScanStart how);
  // Called (from the scan thread) after each pass that read something, so
  // that what shows the meter draws it anew; the window sets it once it
  // can be woken.
  void set_wake(std::function<void()> wake);

  Usage usage;
  AccountRoots account_roots;
  SessionAccounts session_accounts;

 private:
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::mutex wake_mutex_;
  std::function<void()> wake_;
  std::thread thread_;
};

// The transcript root of an agent account's home; none for agents whose
// transcripts are not read.
std::optional<::usage::scan::Root> account_root(const model::node::AgentPreset& agent,
                                                const std::filesystem::path& home, std::string account);

// "now", "in 5 m", "in 2 h 5 m" or "in 3 d 4 h": the time left until a
// rate-limit window resets.
std::string resets_in(std::int64_t reset_ms, std::int64_t now_ms);

}  // namespace korvale_desktop::statistics::worker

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

#include "model/agent.h"
#include "usage/meter/meter.h"
#include "usage/scan/roots.h"
#include "usage/scan/scanner.h"

// The live usage of this computer's agents: a thread, "usage-scan", reads
// their transcripts every 30 seconds (KORVALE_USAGE_SCAN_MS) into one meter
// of the last eight days, which the canvas's usage panel reads. The agents'
// folders are looked for again as it runs, and agent accounts add theirs
// through its account roots; the sessions of accounts without a folder of
// their own are told through its session accounts. Start-up owns the one
// LiveUsage of the run; nothing here touches the statistics store.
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

// The agent sessions run under an account with no transcript folder of its
// own (a pool of API keys, another endpoint): their calls land in the
// computer's own folders, so the scan tells them by their session and
// stamps them with the account's name. Filled by the canvases from their
// nodes; never emptied.
struct SessionAccounts {
  std::mutex mutex;
  std::map<std::pair<::usage::Agent, std::string>, std::string> by_session;
  // The names of those accounts: billed by the call, with no five-hour
  // window of a subscription.
  std::set<std::string, std::less<>> per_call;
  std::uint64_t generation = 0;  // raised by every change
};

// Transcript roots of agent accounts, waiting for the scan's next pass.
struct AccountRoots {
  std::mutex mutex;
  std::vector<::usage::scan::Root> roots;
};

// Records that `session` of `agent` ran under the per-call account
// `account`; false when it was known already.
bool note_session_account(SessionAccounts& accounts, ::usage::Agent agent, std::string session,
                          std::string account);
// The names of the per-call accounts, copied under their lock.
std::set<std::string, std::less<>> per_call_accounts(SessionAccounts& accounts);

// What start-up read of the environment for the scan.
struct ScanStart {
  bool off = false;                         // KORVALE_NO_USAGE is "1"
  std::optional<std::filesystem::path> home;  // none: no scan
  ::usage::scan::EnvReader env;             // for the agents' own home variables
  std::chrono::milliseconds pause = kScanPause;  // KORVALE_USAGE_SCAN_MS
  std::uint64_t roots_every = kRootsEvery;         // KORVALE_USAGE_ROOTS_EVERY
};

// The scanner over the home's roots that exist now, reading nothing older
// than eight days.
::usage::scan::Scanner home_scanner(const std::filesystem::path& home, const ::usage::scan::EnvReader& env,
                                    std::chrono::system_clock::time_point now);

// One pass: account roots added, old parser state forgotten, new records
// into the meter, samples of the per-call accounts' sessions stamped with
// their account (every kept sample again when a session was added since),
// the meter pruned; then `scanned` is set. Whether it read anything.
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

  // Starts the thread unless the scan is off or has no home; a thread that
  // cannot be started is logged.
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

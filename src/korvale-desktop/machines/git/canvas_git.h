#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app_core/git/git_stamps.h"
#include "app_core/git/git_sync.h"
#include "host_wire/files.h"
#include "korvale-desktop/desk/shared_state/guarded.h"
#include "korvale-desktop/machines/terminal_hub/hub.h"

// The git sync of one canvas between this computer's checkout of its
// project and the checkouts on its attached machines. The git work is the
// application core's (app_core/git); this is the canvas's layer around it:
//
//   CanvasGit git = CanvasGit::for_project(project_root);
//   git.set_machines({{"lab", MachineGit{"lab:/srv/app", env, "/srv/app"}}});
//   every heartbeat: git.tick(hubs, now_ms);  for (auto& f : git.take_finished()) audit(f);
//   git.lines();   // one line per machine: why sync is off, or how it went
//
// Before a machine is synced, its checkout is checked, on a thread of its
// own ("git-check-{machine}"), for history shared with the home checkout:
// only machines that share it are handed to the stamps. A check that fails
// (no answer, an error on the machine) is tried again later, waiting longer
// after each failure, so that one bad moment of a machine does not keep its
// sync off for the rest of the run; one that finds no shared history is
// made again every 10 s, so that a checkout cloned there meanwhile is
// synced without a restart. One that finds it lets sync on; every sync run
// asks again with its first look at the machine, before it fetches or
// pushes (still_shared), so a checkout swapped for another repository
// meanwhile gets and gives no object, and its sync says off at once.
//
// Every method runs on the UI thread; the check threads touch only the
// shared `checks`. The stamps and the checks each have their own lock, and
// no operation holds both. Nothing here logs a machine's environment: it
// carries askpass tokens.
namespace korvale_desktop::machines::git {

namespace git_sync = app_core::git_sync;

// One machine's git access, filled by the canvas view from its machine
// slot: url and env make the stamps' git_sync::Remote.
struct MachineGit {
  std::string url;
  git_sync::Env env;
  std::string root;  // the project folder on that machine
  git_sync::Remote remote() const { return git_sync::Remote{url, env}; }
  friend bool operator==(const MachineGit&, const MachineGit&) = default;
};

// What a machine's repository check found.
namespace check {
// Both have root commits and at least one is common.
struct Shared {
  friend bool operator==(const Shared&, const Shared&) = default;
};
// Both have root commits, none in common.
struct OtherRepository {
  friend bool operator==(const OtherRepository&, const OtherRepository&) = default;
};
// This computer or the machine lists no root commit.
struct NotRepository {
  friend bool operator==(const NotRepository&, const NotRepository&) = default;
};
// The check could not be made: a sentence for the user.
struct Failed {
  std::string reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace check

struct Check : std::variant<check::Shared, check::OtherRepository, check::NotRepository, check::Failed> {
  using variant::variant;
};

// The texts a check fails with when the machine says nothing useful.
inline constexpr std::string_view kNoAnswer = "it did not answer";
inline constexpr std::string_view kTooOld = "its Korvale is too old to say; update it there";

// How long a check waits for the machine's list of root commits, and how
// long listing the local ones may take.
inline constexpr std::chrono::seconds kCheckLimit{30};

// A failed check is tried again after 10 s, then after twice the wait
// before, at most 5 minutes apart.
inline constexpr std::uint64_t kFirstRetryMs = 10'000;
inline constexpr std::uint64_t kLongestRetryMs = 300'000;
// A check that found no history shared with the machine is made again this
// often: its checkout may become a clone of the project meanwhile.
inline constexpr std::uint64_t kRecheckMs = 10'000;
// The wait after the `failures`-th failure in a row (counted from 1).
std::uint64_t retry_after_ms(std::uint32_t failures);

// The check from the two lists of root commits, or from the machine's
// failure to give its list.
Check judge(const std::vector<std::string>& local_roots,
            const terminal_hub::Outcome<std::optional<host_wire::files::Reply>>& reply);

// One git_sync intent waiting for its answer.
struct Asked {
  std::string request_id;
  // The runs the answer waits for: machine and the start time that
  // Stamps::sync_now gave.
  std::vector<std::pair<std::string, std::uint64_t>> waits;
  // Lines decided when the intent came (machines that could not start).
  std::vector<std::string> lines;
  // The answer goes back through the hub the intent came through.
  terminal_hub::CanvasNews hub;
  std::uint64_t asked_at_ms = 0;
};

// An intent is answered at the latest once this much has passed; the
// bridge waits 45 s for it.
inline constexpr std::uint64_t kAnswerWithinMs = 40'000;

// A sync run that finished since the last take_finished.
struct Finished {
  std::string machine;
  std::string direction;  // "both" or "fetch"
  bool ok = false;
  friend bool operator==(const Finished&, const Finished&) = default;
};

// One status line: its text, and the machine it reports on when it is a
// sync's (an off text carries none).
struct Line {
  std::string text;
  std::optional<std::string> machine;
  friend bool operator==(const Line&, const Line&) = default;
};

// "Git sync with lab failed: …", "Git with lab: synced; lab is on fix at
// 1a2b3c4 (here: korvale-lab/fix); the home machine is on main at …".
std::string report_line(std::string_view machine, const git_sync::Report& report);

// The off text for a check, or none when it does not switch sync off.
std::optional<std::string> off_text(std::string_view machine, const Check& check);

// The askpass broker calls that tie a sync's password prompts to how its
// ssh steps went; empty: no broker asks.
struct Askpass {
  std::function<bool(std::string_view token)> waiting;
  std::function<void(std::string_view token, bool ok)> settle;
};
// The calls on `broker` (start-up's, as the canvas was handed it); none: empty.
Askpass askpass_of(std::shared_ptr<const desk::askpass::AskpassServer> broker);

// The two callbacks for a machine's sync when its env carries an askpass
// token: `paused` answers whether a password prompt of the token waits for
// the user (git's time limit stands still meanwhile); `reporter`, told each
// ssh step's outcome, settles the remembered answers after a success or an
// authentication refusal and leaves them alone after any other failure.
git_sync::SyncOptions settling_options(const git_sync::Remote& remote, const Askpass& askpass,
                                       std::chrono::nanoseconds time_limit = kCheckLimit);

// The stamps' sync function: one run against the machine, its askpass
// prompts settled through `askpass`, each git step limited to 30 s, and
// nothing moved before `shared` agrees.
git_sync::Report sync_and_settle(const std::filesystem::path& project, const std::string& machine,
                                 const git_sync::Remote& remote, const Askpass& askpass,
                                 const git_sync::Verdict& shared = {});

class CanvasGit {
 public:
  // Stamps that run sync_and_settle, and count no waiting while a password
  // prompt of the machine stands open.
  static CanvasGit for_project(std::filesystem::path project_root, Askpass askpass);
  CanvasGit(std::filesystem::path project_root, git_sync::SharedStamps stamps);

  // The machines and their git access. A machine that is new or whose
  // access changed is checked afresh; one that left is forgotten.
  void set_machines(std::map<std::string, MachineGit> next);
  const std::map<std::string, MachineGit>& machines() const { return machines_; }

  // Starts the checks that are due (connected machines without one, and
  // failed ones whose wait is over), asks the hosts of machines that share
  // history to tell of their checkout's moves, then apply and answer_asked.
  void tick(const std::map<std::string, terminal_hub::TerminalHub>& hubs, std::uint64_t now_ms);
  // Hands the stamps the machines whose check found shared history, and the
  // machines still unchecked.
  void apply();
  // The runs finished since the last call, one per machine, in name order.
  std::vector<Finished> take_finished();
  // Why git sync is off for the machine, or nothing.
  std::optional<std::string> off(const std::string& machine) const;
  // A git_sync intent: its syncs are started by the caller (through
  // `stamps`), the entry waits here for their reports.
  void ask(Asked asked) { asked_.push_back(std::move(asked)); }
  // Answers every entry whose runs all reported, and every entry asked
  // kAnswerWithinMs ago or more.
  void answer_asked(std::uint64_t now_ms);
  // One line per machine that has something to say, in name order.
  std::vector<Line> lines() const;

  const git_sync::SharedStamps& stamps() const { return stamps_; }
  const std::filesystem::path& project_root() const { return project_root_; }
  // The machine's current check result, if any.
  std::optional<Check> check_of(const std::string& machine) const;
  std::size_t waiting_answers() const { return asked_.size(); }
  // How long a check waits for the machine's answer (tests shorten it).
  std::chrono::milliseconds check_limit = kCheckLimit;

 private:
  // A check's result and which attempt it answers.
  struct Checked {
    Check check;
    std::uint64_t attempt = 0;
  };
  // What the check threads share with the view: the results, and the
  // attempt each machine awaits (a thread of another attempt stores
  // nothing: the machine's access changed meanwhile).
  struct Results {
    std::map<std::string, Checked> results;
    std::map<std::string, std::uint64_t> awaited;
  };
  using Checks = desk::shared_state::Guarded<Results>;
  // A started check, and the failures in a row before it.
  struct Started {
    std::uint64_t attempt = 0;
    std::uint32_t failures = 0;
    // When the failed result of `attempt` may be checked again.
    std::optional<std::uint64_t> retry_at_ms;
  };

  // Sends the machine's hub the repo_roots request and starts the thread
  // that judges the answer.
  void start_check(const std::string& machine, const MachineGit& git, const terminal_hub::TerminalHub& hub,
                   std::uint64_t attempt);
  // The machines whose checks found shared history: their hosts are asked
  // to tell of their checkout's moves, and the stamps read it.
  void watch_moves(const std::map<std::string, terminal_hub::TerminalHub>& hubs);
  // The started check is due again: its result failed, or found no shared
  // history, and the wait is over.
  bool retry_due(const std::string& machine, Started& started, std::uint64_t now_ms);

  // Each machine's hub and project folder as the last tick had them: the
  // stamps read what its host told of the folder's moves through them.
  struct Watched {
    terminal_hub::TerminalHub hub;
    std::string root;
  };
  using WatchedHubs = desk::shared_state::Guarded<std::map<std::string, Watched>>;

  // The stamps' question for a run, on the run's thread, answered with the
  // run's look at the machine: a commit of home's that the last sync left
  // there (`known`) still held is proof enough; otherwise the machine's
  // roots are asked of its host (at once when nothing is known) and judged
  // against home's. A check that no longer finds shared history becomes the
  // machine's check at once, and its off text the run's failure.
  static git_sync::Verdict still_shared(const std::filesystem::path& project, const std::string& machine,
                                        const std::set<std::string>& known, WatchedHubs& watched,
                                        std::shared_ptr<Checks> checks);

  std::filesystem::path project_root_;
  std::map<std::string, Started> in_flight_;
  std::vector<Asked> asked_;
  git_sync::SharedStamps stamps_;
  std::shared_ptr<Checks> checks_ = std::make_shared<Checks>();
  std::shared_ptr<WatchedHubs> watched_ = std::make_shared<WatchedHubs>();
  std::map<std::string, MachineGit> machines_;
  std::map<std::string, std::uint64_t> reported_;
  std::uint64_t attempts_ = 0;
};

}  // namespace korvale_desktop::machines::git

// The canvas's git sync without a real machine: its texts, the judgement
// of a repository check, checks tried again on a fake clock against hubs
// whose worker the test plays, finished runs and intent answers over runs
// the test ends, and the askpass settling of a run's ssh steps.
#include "korvale-desktop/machines/git/canvas_git.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "host_wire/files.h"
#include "korvale-desktop/machines/terminal_hub/job.h"
#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "layers/git.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::git {
namespace {

namespace rep = host_wire::files::reply;
namespace hub_job = terminal_hub::job;
using namespace std::chrono_literals;
using terminal_hub::TerminalHub;
using test_support::TempDir;
using test_support::wait_until;

using Answer = terminal_hub::Outcome<std::optional<host_wire::files::Reply>>;

// A machine's hub whose worker is the test: it takes the hub's jobs and
// answers them itself.
struct PlayedHub {
  TerminalHub hub;
  terminal_hub::JobReceiver jobs;

  static PlayedHub make(bool connected = true) {
    auto [hub, jobs] = TerminalHub::inner("/nonexistent-state", "desk-test", {});
    if (connected) terminal_hub::testing::stage_of(hub).state().set(terminal_hub::hub_state::Connected{});
    return PlayedHub{std::move(hub), std::move(jobs)};
  }
  // The next job, if one comes within the limit.
  std::optional<terminal_hub::Job> next(std::chrono::milliseconds limit = 10s) {
    sys::RecvStatus status{};
    return jobs.recv_for(limit, &status);
  }
  // Answers the next repo_roots request; false when none came.
  bool answer_check(Answer answer, std::string* root = nullptr) {
    auto job = next();
    auto* files = job ? std::get_if<hub_job::Files>(&*job) : nullptr;
    if (!files) return false;
    const auto* asked = std::get_if<host_wire::files::request::RepoRoots>(&files->request);
    if (!asked) return false;
    if (root) *root = asked->root;
    (void)files->reply.send(std::move(answer));
    return true;
  }
  bool quiet() { return !next(50ms); }
};

std::map<std::string, TerminalHub> hubs_of(std::initializer_list<std::pair<const std::string, const PlayedHub*>> list) {
  std::map<std::string, TerminalHub> out;
  for (const auto& [name, played] : list) out.emplace(name, played->hub);
  return out;
}

MachineGit access(std::string root) { return MachineGit{"/srv/" + root, {}, "/srv/" + root}; }

TEST(CanvasGitText, ReportLinesAndOffTexts) {
  using git_sync::Head;
  using git_sync::Report;
  using git_sync::Synced;
  struct Case {
    Report report;
    const char* line;
  };
  const std::vector<Case> cases = {
      {Report{std::unexpected(std::string("fetch from lab: no route")), Head{"main", "1111111"}, std::nullopt},
       "Git sync with lab failed: fetch from lab: no route"},
      {Report{Synced{}, std::nullopt, std::nullopt}, "Git with lab: synced"},
      {Report{Synced{{"fix"}, {}}, std::nullopt, Head{"fix", "2222222"}},
       "Git with lab: synced; lab is on fix at 2222222 (here: korvale-lab/fix)"},
      {Report{Synced{{}, {"main"}}, Head{"main", "1111111"}, std::nullopt},
       "Git with lab: synced; the home machine is on main at 1111111 (on lab: korvale-local/main)"},
      {Report{Synced{{"fix"}, {"main"}}, Head{"main", "1111111"}, Head{"fix", "2222222"}},
       "Git with lab: synced; lab is on fix at 2222222 (here: korvale-lab/fix); the home machine is on main at 1111111 "
       "(on lab: korvale-local/main)"},
  };
  for (const Case& c : cases) EXPECT_EQ(report_line("lab", c.report), c.line);

  struct Off {
    Check check;
    std::optional<std::string> text;
  };
  const std::vector<Off> offs = {
      {check::Shared{}, std::nullopt},
      {check::OtherRepository{}, "Git sync with lab is off: its project is another repository (agents still message)"},
      {check::NotRepository{}, "Git sync with lab is off: the project is not a git repository on both machines"},
      {check::Failed{"it did not answer"}, "Git sync with lab is off: it did not answer"},
  };
  for (const Off& o : offs) EXPECT_EQ(off_text("lab", o.check), o.text);
}

TEST(CanvasGitCheck, TheTwoListsOfRootCommitsDecide) {
  const std::vector<std::string> local{"aaa", "bbb"};
  struct Case {
    const char* name;
    std::vector<std::string> local;
    Answer answer;
    Check check;
  };
  const std::vector<Case> cases = {
      {"common root", local, rep::Roots{{"ccc", "bbb"}}, check::Shared{}},
      {"no common root", local, rep::Roots{{"ccc"}}, check::OtherRepository{}},
      {"machine lists none", local, rep::Roots{{}}, check::NotRepository{}},
      {"here lists none", {}, rep::Roots{{"aaa"}}, check::NotRepository{}},
      {"refused", local, rep::Refused{"/srv/app: No such file or directory"},
       check::Failed{"/srv/app: No such file or directory"}},
      {"hub error", local, std::unexpected(std::string("the host is not connected")),
       check::Failed{"the host is not connected"}},
      {"no reply value", local, std::optional<host_wire::files::Reply>{}, check::Failed{std::string(kTooOld)}},
      {"another reply", local, rep::Done{}, check::Failed{std::string(kTooOld)}},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.local, c.answer), c.check) << c.name;
}

TEST(CanvasGitCheck, RetryWaitsDoubleUpToFiveMinutes) {
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> cases = {
      {1, 10'000}, {2, 20'000}, {3, 40'000}, {5, 160'000}, {6, 300'000}, {7, 300'000}, {1000, 300'000}};
  for (const auto& [failures, wait] : cases) EXPECT_EQ(retry_after_ms(failures), wait) << failures;
}

// A check that fails is tried again, after a longer wait each time, until
// one gives an answer; its failure text stands meanwhile.
TEST(CanvasGitCheck, AFailedCheckIsTriedAgainWithLongerWaitsOnAFakeClock) {
  TempDir temp;
  auto lab = PlayedHub::make();
  CanvasGit git = CanvasGit::for_project(temp.path(), {});
  git.set_machines({{"lab", access("lab")}});
  const auto hubs = hubs_of({{"lab", &lab}});
  const auto stored = [&](const Check& check) { return wait_until([&] { return git.check_of("lab") == check; }); };

  git.tick(hubs, 1'000);
  std::string root;
  ASSERT_TRUE(lab.answer_check(rep::Refused{"the disk is gone"}, &root));
  EXPECT_EQ(root, "/srv/lab");
  ASSERT_TRUE(stored(check::Failed{"the disk is gone"}));

  git.tick(hubs, 2'000);  // the failure is seen: the first wait begins
  EXPECT_EQ(git.off("lab"), "Git sync with lab is off: the disk is gone");
  git.tick(hubs, 11'999);
  EXPECT_TRUE(lab.quiet());
  git.tick(hubs, 12'000);
  ASSERT_TRUE(lab.answer_check(std::unexpected(std::string("the host is not connected"))));
  ASSERT_TRUE(stored(check::Failed{"the host is not connected"}));

  git.tick(hubs, 13'000);  // second failure: twice the wait
  git.tick(hubs, 32'999);
  EXPECT_TRUE(lab.quiet());
  EXPECT_EQ(git.off("lab"), "Git sync with lab is off: the host is not connected");
  git.tick(hubs, 33'000);
  ASSERT_TRUE(lab.answer_check(rep::Roots{{"abc"}}));  // nothing here to share it with
  ASSERT_TRUE(stored(check::NotRepository{}));

  // No history to share is looked at again (see the clone test below), its
  // words standing meanwhile.
  git.tick(hubs, 34'000);
  EXPECT_TRUE(lab.quiet());
  EXPECT_EQ(git.off("lab"), "Git sync with lab is off: the project is not a git repository on both machines");
  git.tick(hubs, 44'000);
  ASSERT_TRUE(lab.answer_check(rep::Roots{{"abc"}}));
  ASSERT_TRUE(wait_until([&] { return git.check_of("lab") == Check(check::NotRepository{}); }));

  // Changed access: checked afresh at once.
  git.set_machines({{"lab", access("lab2")}});
  EXPECT_EQ(git.check_of("lab"), std::nullopt);
  git.tick(hubs, 10'000'001);
  ASSERT_TRUE(lab.answer_check(rep::Refused{"again"}, &root));
  EXPECT_EQ(root, "/srv/lab2");
  ASSERT_TRUE(stored(check::Failed{"again"}));
  git.tick(hubs, 10'000'002);
  git.tick(hubs, 10'010'001);
  EXPECT_TRUE(lab.quiet()) << "a new access starts its waits from the first one";
  git.tick(hubs, 10'010'002);
  EXPECT_TRUE(lab.answer_check(rep::Roots{{}}));
}

// A machine whose checkout is another repository is looked at again every
// 10 s: once it is a clone of the project, its sync comes on without a
// restart, and that answer is final.
TEST(CanvasGitCheck, AMachineWhoseCheckoutBecomesACloneIsSyncedWithoutARestart) {
  TempDir temp;
  ::layers::git::Git here(temp.path());
  ASSERT_TRUE(here.run({"init", "-q"}));
  ASSERT_TRUE(here.run({"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m",
                        "first"}));
  const auto root = here.run({"rev-list", "--max-parents=0", "HEAD"});
  ASSERT_TRUE(root);
  const std::string first(root->substr(0, root->find('\n')));
  auto lab = PlayedHub::make();
  CanvasGit git = CanvasGit::for_project(temp.path(), {});
  git.set_machines({{"lab", access("lab")}});
  const auto hubs = hubs_of({{"lab", &lab}});

  git.tick(hubs, 1'000);
  ASSERT_TRUE(lab.answer_check(rep::Roots{{"0123456789abcdef"}}));
  ASSERT_TRUE(wait_until([&] { return git.check_of("lab") == Check(check::OtherRepository{}); }));
  git.tick(hubs, 2'000);
  EXPECT_EQ(git.off("lab"), "Git sync with lab is off: its project is another repository (agents still message)");
  git.tick(hubs, 11'999);
  EXPECT_TRUE(lab.quiet());
  git.tick(hubs, 12'000);
  ASSERT_TRUE(lab.answer_check(rep::Roots{{first}}));
  ASSERT_TRUE(wait_until([&] { return git.check_of("lab") == Check(check::Shared{}); }));
  git.tick(hubs, 13'000);
  EXPECT_EQ(git.off("lab"), std::nullopt);
  EXPECT_TRUE(git.stamps().with([](auto& stamps) { return stamps.remotes.contains("lab"); }));
  git.tick(hubs, 10'000'000);
  EXPECT_TRUE(lab.quiet());
}

// A hub that takes no jobs fails the check at once with "it did not
// answer"; a hub that is not connected gets no check and its machine stays
// one the stamps wait for.
TEST(CanvasGitCheck, DroppedRequestsFailAndUnconnectedMachinesStayUnchecked) {
  TempDir temp;
  auto gone = PlayedHub::make();
  terminal_hub::testing::stage_of(gone.hub).jobs().set(std::nullopt);  // no worker: every job is dropped
  auto later = PlayedHub::make(false);
  CanvasGit git = CanvasGit::for_project(temp.path(), {});
  git.set_machines({{"gone", access("gone")}, {"later", access("later")}, {"nohub", access("nohub")}});
  const auto hubs = hubs_of({{"gone", &gone}, {"later", &later}});

  git.tick(hubs, 1'000);
  ASSERT_TRUE(wait_until([&] { return git.check_of("gone") == Check(check::Failed{std::string(kNoAnswer)}); }));
  git.tick(hubs, 2'000);
  EXPECT_EQ(git.off("gone"), "Git sync with gone is off: it did not answer");
  EXPECT_TRUE(later.quiet());
  EXPECT_EQ(git.stamps().with([](auto& s) { return s.unsettled; }), (std::vector<std::string>{"later", "nohub"}));
  EXPECT_TRUE(git.stamps().with([](auto& s) { return s.remotes.empty(); }));
  EXPECT_EQ(git.lines(), (std::vector<Line>{{"Git sync with gone is off: it did not answer", std::nullopt}}));

  // Connected later: checked on the next tick.
  terminal_hub::testing::stage_of(later.hub).state().set(terminal_hub::hub_state::Connected{});
  git.tick(hubs, 3'000);
  EXPECT_TRUE(later.answer_check(rep::Roots{{}}));
}

// Runs that end when the test says, with the report the test set.
struct HeldRuns : std::enable_shared_from_this<HeldRuns> {
  std::mutex mutex;
  std::condition_variable cv;
  std::map<std::string, git_sync::Report> reports;
  std::set<std::string> released;

  std::shared_ptr<const git_sync::Runner> runner() {
    return std::make_shared<const git_sync::Runner>(
        [self = shared_from_this()](const std::filesystem::path&, const std::string& machine, const git_sync::Remote&,
                                    const git_sync::Verdict&) {
          std::unique_lock lock(self->mutex);
          self->cv.wait(lock, [&] { return self->released.contains(machine); });
          self->released.erase(machine);
          return self->reports.at(machine);
        });
  }
  void finish(const std::string& machine, git_sync::Report report) {
    std::lock_guard lock(mutex);
    reports[machine] = std::move(report);
    released.insert(machine);
    cv.notify_all();
  }
};

struct HeldGit {
  std::shared_ptr<HeldRuns> runs = std::make_shared<HeldRuns>();
  CanvasGit git{"/project", git_sync::SharedStamps(git_sync::Stamps::with_runner("/project", runs->runner()))};

  explicit HeldGit(std::vector<std::string> machines) {
    std::map<std::string, MachineGit> gits;
    std::map<std::string, git_sync::Remote> remotes;
    for (const auto& m : machines) {
      gits[m] = access(m);
      remotes[m] = gits[m].remote();
    }
    git.set_machines(gits);
    // Runs as the test plays them: no host is asked first.
    git.stamps().with([&](git_sync::Stamps& s) {
      s.set_remotes(remotes);
      s.still_shared.reset();
    });
  }
  ~HeldGit() {
    for (const auto& m : std::vector<std::string>{"lab", "box"}) runs->finish(m, {std::unexpected(std::string("end"))});
  }
  std::optional<std::uint64_t> sync_now(const std::string& m, std::uint64_t now) {
    return git.stamps().with([&](git_sync::Stamps& s) { return s.sync_now(m, now); });
  }
  bool reported(const std::string& m) {
    return wait_until([&] {
      return git.stamps().with([&](git_sync::Stamps& s) { return s.jobs.contains(m) && s.jobs.at(m).report(); });
    });
  }
};

const git_sync::Report kFetched{git_sync::Synced{{"fix"}, {}}, std::nullopt, git_sync::Head{"fix", "2222222"}};
const git_sync::Report kBoth{git_sync::Synced{{"fix"}, {"main"}}, git_sync::Head{"main", "1111111"}, std::nullopt};
const git_sync::Report kFailed{std::unexpected(std::string("push to lab: refused")), std::nullopt, std::nullopt};

TEST(CanvasGitRuns, EachFinishedRunIsTakenOnceWithItsDirection) {
  HeldGit held({"box", "lab"});
  EXPECT_TRUE(held.git.take_finished().empty());
  ASSERT_TRUE(held.sync_now("lab", 100));
  ASSERT_TRUE(held.sync_now("box", 100));
  EXPECT_TRUE(held.git.take_finished().empty());  // still running
  held.runs->finish("lab", kFetched);
  held.runs->finish("box", kBoth);
  ASSERT_TRUE(held.reported("lab") && held.reported("box"));
  EXPECT_EQ(held.git.take_finished(), (std::vector<Finished>{{"box", "both", true}, {"lab", "fetch", true}}));
  EXPECT_TRUE(held.git.take_finished().empty());

  ASSERT_EQ(held.sync_now("lab", 200), 200u);
  held.runs->finish("lab", kFailed);
  ASSERT_TRUE(wait_until([&] {
    return held.git.stamps().with(
        [](git_sync::Stamps& s) { return s.jobs.at("lab").started == 200 && s.jobs.at("lab").report(); });
  }));
  EXPECT_EQ(held.git.take_finished(), (std::vector<Finished>{{"lab", "both", false}}));
  EXPECT_EQ(held.git.lines(),
            (std::vector<Line>{
                {"Git with box: synced; the home machine is on main at 1111111 (on box: korvale-local/main)", "box"},
                {"Git sync with lab failed: push to lab: refused", "lab"}}));
}

// A repository for the tests that run git: one commit on main.
void commit_in(const std::filesystem::path& dir, std::string_view message) {
  ::layers::git::Git git(dir);
  ASSERT_TRUE(git.run({"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "--allow-empty", "-m",
                       std::string(message)}));
}
std::vector<std::string> refs_in(const std::filesystem::path& dir, std::string_view prefix) {
  auto listed = ::layers::git::Git(dir).run({"for-each-ref", "--format=%(refname)", std::string(prefix)});
  std::vector<std::string> out;
  if (!listed) return out;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const auto end = std::min(rest.find('\n'), rest.size());
    if (end > 0) out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return out;
}

// The machine's checkout is swapped for an unrelated repository after its
// sync came on. The next run asks its host again first: nothing of home's
// is pushed into it, nothing of its is fetched home, and sync says off at
// once, in the panel and in the run's report. A run while it was the clone
// still synced.
TEST(CanvasGitRuns, ACheckoutSwappedForAnotherRepositoryGetsAndGivesNothing) {
  TempDir temp;
  const auto home = temp / "home";
  const auto far = temp / "far";
  std::filesystem::create_directories(home);
  ASSERT_TRUE(::layers::git::Git(home).run({"init", "-q", "-b", "main"}));
  ASSERT_NO_FATAL_FAILURE(commit_in(home, "first"));
  ASSERT_TRUE(::layers::git::Git(temp.path()).run({"clone", "-q", home.string(), far.string()}));
  const auto roots_of = [](const std::filesystem::path& dir) {
    return git_sync::GitSync(::layers::git::Git(dir)).root_commits();
  };

  auto lab = PlayedHub::make();
  CanvasGit git = CanvasGit::for_project(home, {});
  git.set_machines({{"lab", MachineGit{far.string(), {}, far.string()}}});
  const auto hubs = hubs_of({{"lab", &lab}});
  git.tick(hubs, 1'000);
  ASSERT_TRUE(lab.answer_check(rep::Roots{roots_of(far)}));
  ASSERT_TRUE(wait_until([&] { return git.check_of("lab") == Check(check::Shared{}); }));
  git.tick(hubs, 2'000);
  ASSERT_TRUE(git.stamps().with([](auto& s) { return s.remotes.contains("lab"); }));

  const auto run = [&](std::uint64_t at, std::vector<std::string> far_roots) -> std::optional<git_sync::Report> {
    if (!git.stamps().with([&](git_sync::Stamps& s) { return s.sync_now("lab", at); })) return std::nullopt;
    if (!lab.answer_check(rep::Roots{std::move(far_roots)})) return std::nullopt;
    std::optional<git_sync::Report> report;
    (void)wait_until([&] {
      report = git.stamps().with([](git_sync::Stamps& s) { return s.jobs.at("lab").report(); });
      return report.has_value();
    });
    return report;
  };
  // While it is the clone: synced both ways.
  const auto synced = run(3'000, roots_of(far));
  ASSERT_TRUE(synced && synced->result) << (synced ? synced->result.error() : "no report");
  EXPECT_EQ(refs_in(home, "refs/remotes/korvale-lab/"), (std::vector<std::string>{"refs/remotes/korvale-lab/main"}));
  EXPECT_EQ(refs_in(far, "refs/remotes/korvale-local/"), (std::vector<std::string>{"refs/remotes/korvale-local/main"}));
  // The next run finds home's commit that the last one pushed there: the
  // same history, and its host is not asked again.
  ASSERT_NO_FATAL_FAILURE(commit_in(home, "between"));
  ASSERT_TRUE(git.stamps().with([&](git_sync::Stamps& s) { return s.sync_now("lab", 3'500); }));
  std::optional<git_sync::Report> again;
  ASSERT_TRUE(wait_until([&] {
    again = git.stamps().with([](git_sync::Stamps& s) { return s.jobs.at("lab").report(); });
    return again.has_value();
  }));
  ASSERT_TRUE(again->result) << again->result.error();
  EXPECT_TRUE(lab.quiet());

  // Swapped: another repository stands where the clone was.
  std::filesystem::remove_all(far);
  std::filesystem::create_directories(far);
  ASSERT_TRUE(::layers::git::Git(far).run({"init", "-q", "-b", "main"}));
  ASSERT_NO_FATAL_FAILURE(commit_in(far, "unrelated"));
  ASSERT_NO_FATAL_FAILURE(commit_in(home, "second"));
  const auto home_refs = refs_in(home, "refs/remotes/");
  const auto refused = run(4'000, roots_of(far));
  ASSERT_TRUE(refused && !refused->result);
  EXPECT_EQ(refused->result.error(),
            "Git sync with lab is off: its project is another repository (agents still message)");
  EXPECT_EQ(refs_in(far, "refs/remotes/"), std::vector<std::string>{}) << "home's branches pushed into it";
  EXPECT_EQ(refs_in(home, "refs/remotes/"), home_refs) << "its branches fetched home";
  // Said at once, before the next check.
  EXPECT_EQ(git.check_of("lab"), Check(check::OtherRepository{}));
  EXPECT_EQ(git.lines(), (std::vector<Line>{{"Git sync with lab is off: its project is another repository (agents "
                                              "still message)",
                                              std::nullopt}}));
  git.tick(hubs, 4'500);
  EXPECT_FALSE(git.stamps().with([](auto& s) { return s.remotes.contains("lab"); }));
}

std::optional<host_wire::canvas::IntentOutcome> answer_to(PlayedHub& hub, const std::string& id) {
  auto job = hub.next(50ms);
  auto* answer = job ? std::get_if<hub_job::IntentAnswer>(&*job) : nullptr;
  if (!answer || answer->id != id) return std::nullopt;
  return answer->outcome;
}

TEST(CanvasGitAnswers, AnIntentIsAnsweredWhenItsRunsReportAndAtTheLatestAfter40Seconds) {
  HeldGit held({"box", "lab"});
  auto asker = PlayedHub::make();
  using host_wire::canvas::outcome::Synced;

  // Nothing to wait for: answered on the first call.
  held.git.ask(Asked{"i0", {}, {"far: still checking its repository; try again in a moment"}, asker.hub, 1'000});
  held.git.answer_asked(1'000);
  EXPECT_EQ(answer_to(asker, "i0"),
            host_wire::canvas::IntentOutcome(Synced{{"far: still checking its repository; try again in a moment"}}));

  // Waiting for two runs: one reports, the other is still going at
  // 39,999 ms; at 40,000 ms the answer goes with what is known.
  const auto lab = held.sync_now("lab", 5'000);
  const auto box = held.sync_now("box", 5'000);
  held.git.ask(Asked{"i1", {{"box", *box}, {"lab", *lab}}, {"x: off"}, asker.hub, 5'000});
  held.runs->finish("lab", kFetched);
  ASSERT_TRUE(held.reported("lab"));
  held.git.answer_asked(44'999);
  EXPECT_FALSE(answer_to(asker, "i1"));
  EXPECT_EQ(held.git.waiting_answers(), 1u);
  held.git.answer_asked(45'000);
  EXPECT_EQ(answer_to(asker, "i1"), host_wire::canvas::IntentOutcome(Synced{
                                        {"x: off", "box: the sync is still running; its result shows in the app",
                                         "Git with lab: synced; lab is on fix at 2222222 (here: korvale-lab/fix)"}}));
  EXPECT_EQ(held.git.waiting_answers(), 0u);

  // A report of a run older than the one awaited does not count; the
  // awaited one does, before the 40 s.
  held.git.ask(Asked{"i2", {{"lab", 9'000}}, {}, asker.hub, 9'000});
  held.git.answer_asked(9'500);
  EXPECT_FALSE(answer_to(asker, "i2"));
  ASSERT_EQ(held.sync_now("lab", 9'000), 9'000u);
  held.runs->finish("lab", kFailed);
  ASSERT_TRUE(wait_until([&] {
    return held.git.stamps().with(
        [](git_sync::Stamps& s) { return s.jobs.at("lab").started == 9'000 && s.jobs.at("lab").report(); });
  }));
  held.git.answer_asked(9'600);
  EXPECT_EQ(answer_to(asker, "i2"),
            host_wire::canvas::IntentOutcome(Synced{{"Git sync with lab failed: push to lab: refused"}}));
}

TEST(CanvasGitSettling, OnlyAuthenticationRefusalsForgetTheAnswers) {
  std::vector<std::pair<std::string, bool>> settled;
  bool waiting = false;
  const Askpass askpass{
      .waiting = [&](std::string_view token) { return token == "tok" && waiting; },
      .settle = [&](std::string_view token, bool ok) { settled.emplace_back(std::string(token), ok); },
  };
  const git_sync::Remote with_token{"lab:/srv", {{"GIT_SSH_VARIANT", "ssh"}, {"KORVALE_ASKPASS_TOKEN", "tok"}}};
  const auto options = settling_options(with_token, askpass);
  ASSERT_TRUE(options.paused && options.reporter);
  EXPECT_EQ(options.time_limit, kCheckLimit);
  EXPECT_FALSE((*options.paused)());
  waiting = true;
  EXPECT_TRUE((*options.paused)());

  struct Case {
    std::expected<void, std::string> step;
    std::optional<bool> settles;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {std::unexpected(
           std::string("fetch from lab: git fetch failed: me@lab: Permission denied (publickey,password).")),
       false},
      {std::unexpected(std::string("Received disconnect: Too many authentication failures")), false},
      {std::unexpected(std::string("ssh: Could not resolve hostname lab: Name or service not known")), std::nullopt},
      {std::unexpected(std::string("fetch from lab: timed out after 30 s")), std::nullopt},
      {std::unexpected(std::string("Permission denied")), std::nullopt},  // git's own, not ssh's
  };
  for (const Case& c : cases) {
    settled.clear();
    (*options.reporter)(c.step);
    if (c.settles) {
      EXPECT_EQ(settled, (std::vector<std::pair<std::string, bool>>{{"tok", *c.settles}}));
    } else {
      EXPECT_TRUE(settled.empty()) << (c.step ? "ok" : c.step.error());
    }
  }

  // Without a token: no hooks at all.
  const auto plain = settling_options(git_sync::Remote{"lab:/srv", {}}, askpass);
  EXPECT_FALSE(plain.paused);
  EXPECT_FALSE(plain.reporter);
}

}  // namespace
}  // namespace korvale_desktop::machines::git

// Git sync between real repositories: a home checkout and a machine's
// checkout reached over file:// (and, for a hanging machine, through an ssh
// command that never answers).
#include "app_core/git/git_sync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <mutex>

#include "test_support/test_support.h"

namespace app_core::git_sync {
namespace {

using layers::git::Git;
using test_support::TempDir;

// A runner for setting up the test repositories: its own identity, since
// the runner reads no user configuration.
Git setup(const std::filesystem::path& dir) {
  Git git(dir);
  git.timeout = std::chrono::seconds(60);
  return git;
}

// Returns nothing because ASSERT_TRUE may only stand in a void function. A failed command marks
// the test as failed but ends only this helper, so the caller runs on.
void must(const Git& git, const std::vector<std::string>& args) {
  auto done = git.run(args);
  ASSERT_TRUE(done) << done.error().text();
}

// The file's name is also its content and the commit message. Use a new name for each commit in a
// repository: the same name again leaves git nothing to commit, and `must` fails.
void commit(const std::filesystem::path& repo, const std::string& file) {
  test_support::write_file(repo / file, file + "\n");
  const Git git = setup(repo);
  must(git, {"add", file});
  must(git, {"-c", "user.name=Test", "-c", "user.email=test@example.invalid", "commit", "-q", "-m", file});
}

// The branch is named here so that no test depends on git's own default. It has no commit, and so
// no ref, until `commit` is called.
void init(const std::filesystem::path& repo, const std::string& branch) {
  std::filesystem::create_directories(repo);
  must(setup(repo), {"init", "-q", "-b", branch});
}

// A failed command reads as "<failed>", which keeps it apart from the empty output of a command
// that ran and found nothing; several tests compare with "".
std::string output(const std::filesystem::path& repo, const std::vector<std::string>& args) {
  return setup(repo).run(args).value_or("<failed>");
}

// Two repositories without a common commit: the machine has `main` and `feature` on one commit,
// home has `work` on another. `tmp` is declared first because the initializers of the other
// members read it.
struct Repos {
  TempDir tmp;
  std::filesystem::path home = tmp / "home";
  std::filesystem::path machine = tmp / "machine";
  Remote remote{"file://" + (tmp / "machine").string(), {}};

  Repos() {
    init(machine, "main");
    commit(machine, "machine.txt");
    must(setup(machine), {"branch", "feature"});
    init(home, "work");
    commit(home, "home.txt");
  }
};

TEST(GitSync, FetchesTheMachinesBranchesAndPushesTheHomeBranchUnderOurRefsOnly) {
  Repos repos;
  std::vector<std::string> told;
  std::mutex mutex;
  SyncOptions options;
  options.reporter = std::make_shared<const Reporter>([&](const std::expected<void, std::string>& step) {
    std::lock_guard lock(mutex);
    told.push_back(step ? "ok" : step.error());
  });
  const Report report = sync_machine_with(repos.home, "lab", repos.remote, options);
  ASSERT_TRUE(report.result) << report.result.error();
  // The machine's current branch is `main`, but `feature` comes first because git lists refs
  // sorted by name.
  EXPECT_EQ(report.result->fetched, (std::vector<std::string>{"feature", "main"}));
  EXPECT_EQ(report.result->pushed, (std::vector<std::string>{"work"}));
  const std::string home_head = output(repos.home, {"rev-parse", "--short", "work"});
  EXPECT_EQ(report.here, (Head{"work", home_head}));
  // The machine's id is cut to the length git gives home's, which is seven characters in a
  // repository this small with no core.abbrev set.
  const std::string machine_head = output(repos.machine, {"rev-parse", "main"}).substr(0, 7);
  EXPECT_EQ(report.there, (Head{"main", machine_head}));
  EXPECT_EQ(told, (std::vector<std::string>{"ok", "ok", "ok"}));  // the look, fetch, push

  // The full ref list is compared, so a ref written anywhere else, such as a new branch under
  // refs/heads, fails the test too.
  EXPECT_EQ(output(repos.home, {"for-each-ref", "--format=%(refname)"}),
            "refs/heads/work\nrefs/remotes/korvale-lab/feature\nrefs/remotes/korvale-lab/main");
  EXPECT_EQ(output(repos.machine, {"for-each-ref", "--format=%(refname)"}),
            "refs/heads/feature\nrefs/heads/main\nrefs/remotes/korvale-local/work");
  EXPECT_EQ(output(repos.home, {"remote", "get-url", "korvale-lab"}), repos.remote.url);

  // Nothing changed on either side: one look at the machine, the same report.
  told.clear();
  // The whole report is equal, `pushed` and `far_ids` included: a home branch the machine already
  // holds counts as pushed though no push ran. The single "ok" below shows that only the look did.
  EXPECT_EQ(sync_machine_with(repos.home, "lab", repos.remote, options), report);
  EXPECT_EQ(told, (std::vector<std::string>{"ok"}));

  // A branch the machine dropped is pruned at the next run.
  must(setup(repos.machine), {"branch", "-D", "feature"});
  // `feature` is still under refs/remotes/korvale-lab/ in home from the first run. The list must
  // follow what the machine has now, so only `main` remains.
  const Report again = sync_machine_with(repos.home, "lab", repos.remote, {});
  ASSERT_TRUE(again.result);
  EXPECT_EQ(again.result->fetched, (std::vector<std::string>{"main"}));
}

// A run whose check finds the checkouts share no history stops after its
// one look at the machine's refs: nothing of home's goes there, nothing of
// the machine's comes here, and no side's facts are told as of a sync. The
// check is waited on once, after the look.
TEST(GitSync, ARunStopsBeforeAnyTransferWhenItsCheckSaysTheCheckoutsShareNoHistory) {
  Repos repos;
  std::vector<std::string> steps;
  SyncOptions options;
  // Any networked command that succeeds is noted as "look", so a fetch or push slipping past the
  // check would add another "look" to the steps.
  options.reporter = std::make_shared<const Reporter>(
      [&](const std::expected<void, std::string>& step) { steps.push_back(step ? "look" : step.error()); });
  RemoteRefs looked;
  options.before_transfer = [&](const RemoteRefs& look) -> std::optional<std::string> {
    steps.push_back("verdict");
    looked = look;
    return std::string("its project is another repository");
  };
  const Report report = sync_machine_with(repos.home, "lab", repos.remote, options);
  ASSERT_FALSE(report.result);
  // The check's text is the whole error, without the "fetch from lab: " or "push to lab: " that
  // starts the text of a failed command.
  EXPECT_EQ(report.result.error(), "its project is another repository");
  // Even home's own HEAD is left out here, unlike after a refused push, where `here` stays filled
  // in.
  EXPECT_EQ(report.here, std::nullopt);
  EXPECT_EQ(report.there, std::nullopt);
  EXPECT_EQ(steps, (std::vector<std::string>{"look", "verdict"}));
  EXPECT_EQ(output(repos.home, {"for-each-ref", "--format=%(refname)"}), "refs/heads/work");
  EXPECT_EQ(output(repos.machine, {"for-each-ref", "--format=%(refname)"}), "refs/heads/feature\nrefs/heads/main");
  // The look carries whole commit ids, so they compare directly with rev-parse without --short.
  EXPECT_EQ(looked.ids.at("refs/heads/main"), output(repos.machine, {"rev-parse", "main"}));
  EXPECT_TRUE(report.far_ids.empty());

  // The same run with a check that agrees moves both ways, and says which
  // of home's commits the machine holds now; the next look shows it there.
  options.before_transfer = [](const RemoteRefs&) { return std::optional<std::string>(); };
  const Report agreed = sync_machine_with(repos.home, "lab", repos.remote, options);
  ASSERT_TRUE(agreed.result) << agreed.result.error();
  EXPECT_EQ(agreed.result->pushed, (std::vector<std::string>{"work"}));
  const std::string work = output(repos.home, {"rev-parse", "work"});
  // Only `work` was pushed, so the set holds its one commit. The machine's own commits are not in
  // it.
  EXPECT_EQ(agreed.far_ids, (std::set<std::string>{work}));
  options.before_transfer = [&](const RemoteRefs& look) -> std::optional<std::string> {
    looked = look;
    return std::nullopt;
  };
  // Nothing is left to move in this run, yet the check is still asked, and that is how `looked`
  // gets the refs as the agreed run left them.
  ASSERT_TRUE(sync_machine_with(repos.home, "lab", repos.remote, options).result);
  EXPECT_EQ(looked.ids.at("refs/remotes/korvale-local/work"), work);
}

// Each side's change brings back the one step it needs, and what it moved.
TEST(GitSync, ARunFetchesOnlyWhatTheMachineChangedAndPushesOnlyWhatHomeChanged) {
  Repos repos;
  // The first run brings both sides level, so the counts below come only from the change made
  // before each later run.
  ASSERT_TRUE(sync_machine_with(repos.home, "lab", repos.remote, {}).result);
  const auto steps = [&](std::vector<std::string>& told) {
    SyncOptions options;
    options.reporter = std::make_shared<const Reporter>([&told](const std::expected<void, std::string>& step) {
      told.push_back(step ? "ok" : step.error());
    });
    return sync_machine_with(repos.home, "lab", repos.remote, options);
  };

  commit(repos.machine, "more.txt");
  std::vector<std::string> told;
  Report report = steps(told);
  ASSERT_TRUE(report.result) << report.result.error();
  // The new commit moved the machine's `main` while home's `work` stayed as the machine already
  // has it, so no push follows.
  EXPECT_EQ(told.size(), 2u) << "the look and the fetch";
  const std::string machine_main = output(repos.machine, {"rev-parse", "main"});
  EXPECT_EQ(output(repos.home, {"rev-parse", "korvale-lab/main"}), machine_main);
  EXPECT_EQ(report.there, (Head{"main", machine_main.substr(0, 7)}));

  commit(repos.home, "later.txt");
  told.clear();
  report = steps(told);
  ASSERT_TRUE(report.result) << report.result.error();
  EXPECT_EQ(told.size(), 2u) << "the look and the push";
  EXPECT_EQ(output(repos.machine, {"rev-parse", "korvale-local/work"}), output(repos.home, {"rev-parse", "work"}));
  // No fetch ran this time, yet both branches are listed: `fetched` names the machine's branches
  // that home now holds, not those that moved in this run.
  EXPECT_EQ(report.result->fetched, (std::vector<std::string>{"feature", "main"}));
  EXPECT_EQ(report.result->pushed, (std::vector<std::string>{"work"}));

  // The machine's own copy of the home branch gone: pushed again.
  must(setup(repos.machine), {"update-ref", "-d", "refs/remotes/korvale-local/work"});
  told.clear();
  ASSERT_TRUE(steps(told).result);
  // Home has not changed since its last push, so a run that compared only home's own refs would
  // miss this. The look at the machine's refs shows the copy is gone.
  EXPECT_EQ(told.size(), 2u) << "the look and the push";
  EXPECT_EQ(output(repos.machine, {"rev-parse", "korvale-local/work"}), output(repos.home, {"rev-parse", "work"}));
}

// Where git shortens ids past seven characters (a large repository, or
// core.abbrev), one commit still reads the same on both machines.
TEST(GitSync, OneCommitReadsTheSameOnBothMachines) {
  TempDir tmp;
  const auto home = tmp / "home";
  const auto machine = tmp / "machine";
  init(home, "main");
  commit(home, "home.txt");
  // Set in home alone, and a clone does not copy its source's configuration. The machine's id can
  // therefore only be 12 characters long if it is cut to home's length.
  must(setup(home), {"config", "core.abbrev", "12"});
  // Run from the temporary directory because the machine's directory does not exist until the
  // clone makes it. The clone also gives both sides the very same commit.
  must(setup(tmp.path()), {"clone", "-q", home.string(), machine.string()});
  const Report report = sync_machine_with(home, "lab", Remote{"file://" + machine.string(), {}}, {});
  ASSERT_TRUE(report.result) << report.result.error();
  ASSERT_TRUE(report.here && report.there);
  EXPECT_EQ(report.here->id.size(), 12u);
  EXPECT_EQ(report.there->id, report.here->id);
}

TEST(GitSync, TheMachinesRefsAreReadFromOneLook) {
  // The "ref:" line gives HEAD's branch and the next line its id. The head's id is cut to seven
  // characters, 1a2b3c4d5e6f to 1a2b3c4, while `ids` keeps it whole. The peeled tag and the line
  // without a tab add nothing.
  const RemoteRefs refs = parse_remote_refs(
      "ref: refs/heads/main\tHEAD\n"
      "1a2b3c4d5e6f\tHEAD\n"
      "1a2b3c4d5e6f\trefs/heads/main\n"
      "9f8e7d6c5b4a\trefs/remotes/korvale-local/work\n"
      "aaaaaaaaaaaa\trefs/tags/v1\n"
      "bbbbbbbbbbbb\trefs/tags/v1^{}\n"
      "no tab here\n");
  EXPECT_EQ(refs.head, (Head{"main", "1a2b3c4"}));
  EXPECT_EQ(refs.ids, (std::map<std::string, std::string>{{"HEAD", "1a2b3c4d5e6f"},
                                                          {"refs/heads/main", "1a2b3c4d5e6f"},
                                                          {"refs/remotes/korvale-local/work", "9f8e7d6c5b4a"},
                                                          {"refs/tags/v1", "aaaaaaaaaaaa"}}));
  EXPECT_EQ(parse_remote_refs(""), RemoteRefs{});
}

// With a detached HEAD there is no current branch, so there is neither a `here` to report nor a
// branch to push. The fetch depends on neither and still brings both of the machine's branches.
TEST(GitSync, DetachedHomeStillFetchesButPushesNothing) {
  Repos repos;
  must(setup(repos.home), {"checkout", "-q", "--detach"});
  const Report report = sync_machine_with(repos.home, "lab", repos.remote, {});
  ASSERT_TRUE(report.result) << report.result.error();
  EXPECT_EQ(report.here, std::nullopt);
  EXPECT_TRUE(report.result->pushed.empty());
  EXPECT_EQ(report.result->fetched.size(), 2u);
  EXPECT_EQ(output(repos.machine, {"for-each-ref", "--format=%(refname)", "refs/remotes"}), "");
}

TEST(GitSync, RemoteWithAnotherUrlIsCorrected) {
  Repos repos;
  // A remote of this name exists beforehand, so a plain "git remote add" would fail.
  // `ensure_remote` has to change the URL of the one that is there.
  must(setup(repos.home), {"remote", "add", "korvale-lab", "file:///nowhere"});
  const GitSync sync(setup(repos.home));
  ASSERT_TRUE(sync.ensure_remote("lab", repos.remote.url));
  EXPECT_EQ(output(repos.home, {"remote", "get-url", "korvale-lab"}), repos.remote.url);
  // With no home branches given the run only fetches, and it succeeds only if git now uses the
  // corrected URL.
  ASSERT_TRUE(sync.sync("lab", repos.remote.url, {}));
}

TEST(GitSync, RefusedPushEndsTheRunWithoutTheMachinesHead) {
  Repos repos;
  // pre-receive runs in the repository that receives the push, so --no-verify, which skips only
  // the sender's pre-push hook, does not get round it. Git passes the hook's error output back to
  // the sender, which is how its words reach the report.
  const auto hook = repos.machine / ".git" / "hooks" / "pre-receive";
  test_support::write_file(hook, "#!/bin/sh\necho 'no pushes here' >&2\nexit 1\n");
  // Git ignores a hook that is not executable, and the push would then succeed.
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  const Report report = sync_machine_with(repos.home, "lab", repos.remote, {});
  ASSERT_FALSE(report.result);
  EXPECT_TRUE(report.result.error().starts_with(
      "push to lab: git push --no-verify korvale-lab +refs/heads/work:refs/remotes/korvale-local/work failed: "))
      << report.result.error();
  EXPECT_NE(report.result.error().find("no pushes here"), std::string::npos);
  // Home's HEAD is read before the sync and so survives the failure. The machine's is reported
  // only after a successful one.
  EXPECT_TRUE(report.here);
  EXPECT_EQ(report.there, std::nullopt);
  // The fetch happened all the same.
  EXPECT_NE(output(repos.home, {"for-each-ref", "refs/remotes/korvale-lab/main"}), "");
}

TEST(GitSync, MachineNamesThatCouldWriteElsewhereAreRefused) {
  Repos repos;
  // Each name would end up inside a ref path: ".." could climb out of the korvale- prefix, a colon
  // would split the refspec into source and destination at the wrong place, and the empty name
  // would leave no machine in it.
  for (const char* bad : {"../x", "a:b", "", "/abs"}) {
    const Report report = sync_machine_with(repos.home, bad, repos.remote, {});
    EXPECT_FALSE(report.result) << bad;
  }
  EXPECT_EQ(output(repos.home, {"for-each-ref", "--format=%(refname)"}), "refs/heads/work");
  EXPECT_EQ(output(repos.machine, {"for-each-ref", "--format=%(refname)", "refs/remotes"}), "");
}

TEST(GitSync, AHangingMachineIsCutAtTheTimeLimitAndLeavesNoProcess) {
  Repos repos;
  const auto pid_file = repos.tmp / "ssh.pid";
  const auto fake_ssh = repos.tmp / "hang.sh";
  // `exec` puts sleep in the shell's place under the same process id, so the id in the file is
  // that of the process that hangs.
  test_support::write_file(fake_ssh, "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  std::filesystem::permissions(fake_ssh, std::filesystem::perms::owner_all);
  // The host:path form makes git use ssh, and GIT_SSH_COMMAND puts the script in its place. The
  // script never connects, so the host need not exist.
  const Remote hanging{"machine.invalid:/srv/app", {{"GIT_SSH_COMMAND", fake_ssh.string()}}};
  SyncOptions options;
  options.time_limit = std::chrono::seconds(1);
  const Report report = sync_machine_with(repos.home, "lab", hanging, options);
  ASSERT_FALSE(report.result);
  // The look is the first command to reach the machine, so the hang shows there, reported as part
  // of the fetch.
  EXPECT_TRUE(report.result.error().starts_with("fetch from lab: git ls-remote --symref korvale-lab"))
      << report.result.error();
  EXPECT_TRUE(report.result.error().ends_with("failed: timed out after 1 s")) << report.result.error();

  const std::string pid_text = test_support::read_text(pid_file);
  ASSERT_FALSE(pid_text.empty());
  const std::string proc = "/proc/" + std::to_string(std::stol(pid_text)) + "/stat";
  // True once the process has no stat file or is a zombie, which has ended and only waits to be
  // collected. The state follows the name in parentheses, as in "123 (sleep) Z": from the last ')'
  // two characters on is 'Z'. Searching from the end copes with a name that itself holds a ')'.
  const auto gone = [&] {
    std::ifstream stat(proc);
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
  };
  // The wait is far shorter than the script's 600 s sleep, so the process cannot pass by ending on
  // its own.
  EXPECT_TRUE(test_support::wait_until(gone, std::chrono::seconds(15))) << "the hanging ssh command outlived the run";
}

TEST(GitSync, NetworkedCommandsCarryANumberedAskpassMarker) {
  TempDir dir;
  Git shell(dir.path());
  // A shell takes git's place as the program, so each run prints the variables it was given.
  shell.program = "sh";
  const std::vector<std::string> args = {"-c", "echo \"$KORVALE_ASKPASS_CALL|$KORVALE_ASKPASS_REASON\""};
  // Without a marker prefix the reason is not set either, so both sides of the bar are empty.
  EXPECT_EQ(GitSync(shell).run_over_ssh("why", args).value(), "|");

  // `env` works only on a temporary, which is why the calls are chained straight from the
  // constructor.
  const GitSync marked = GitSync(shell).env("KORVALE_ASKPASS_CALL", "P").env("KORVALE_ASKPASS_TOKEN", "t");
  EXPECT_EQ(marked.askpass_call, "P");
  const std::string first = marked.run_over_ssh("Git sync: first", args).value();
  const std::string second = marked.run_over_ssh("Git sync: second", args).value();
  ASSERT_TRUE(first.starts_with("P-"));
  // The counter belongs to the whole process, so earlier runs decide where it stands, and only the
  // step of one between the two calls is fixed. In "P-7|Git sync: first" the bar is at 3, so 3 - 2
  // = 1 digit is read, giving 7.
  const uint64_t n = std::stoull(first.substr(2, first.find('|') - 2));
  EXPECT_EQ(first, "P-" + std::to_string(n) + "|Git sync: first");
  EXPECT_EQ(second, "P-" + std::to_string(n + 1) + "|Git sync: second");
}

TEST(GitSync, LocalFacts) {
  Repos repos;
  const GitSync sync(setup(repos.home));
  EXPECT_EQ(sync.current_branch(), "work");
  EXPECT_TRUE(sync.short_sha("work"));
  EXPECT_EQ(sync.short_sha("no-such-branch"), std::nullopt);
  const std::vector<std::string> roots = sync.root_commits();
  ASSERT_EQ(roots.size(), 1u);
  // Home has a single commit, so the tip of `work` is also its root.
  EXPECT_EQ(roots[0], output(repos.home, {"rev-parse", "work"}));
  EXPECT_TRUE(GitSync(setup(repos.tmp / "not-a-repo")).root_commits().empty());
}

}  // namespace
}  // namespace app_core::git_sync

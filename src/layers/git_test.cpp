// The git runner against real processes: git itself for the fixed
// environment, and sh for exits, signals, time limits and output caps.
#include "layers/git.h"

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "test_support/test_support.h"

namespace layers::git {
namespace {

using test_support::TempDir;

// Puts sh in git's place, so a test can script exits, signals and output while the runner's own
// handling stays the same. Error texts still begin with "git".
Git shell(const TempDir& dir) {
  Git git(dir.path());
  git.program = "sh";
  return git;
}

// Whether the process still runs (a zombie waiting for its reaper counts as
// gone).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads "pid (name) state ...", and the name may itself hold blanks or parentheses, so
  // the state letter is sought two characters after the last ')'. For "42 (sh) S 1" close is 6 and
  // the state is at 8.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(GitRunner, RunGivesTrimmedOutput) {
  TempDir dir;
  auto version = Git(dir.path()).run({"--version"});
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_TRUE(version->starts_with("git version ")) << *version;
  EXPECT_FALSE(version->ends_with("\n"));
}

TEST(GitRunner, FailedExitReadsTheSameWayThroughEveryOperation) {
  TempDir dir;
  struct Case {
    std::string script;
    std::string run_detail;
    std::string bytes_detail;
    std::optional<int32_t> code;
  };
  // run leaves an empty detail empty, whereas output_bytes describes the exit in its place. In the
  // last script $$ is the shell's own process id, so it dies by a signal and has no exit code.
  const Case cases[] = {
      {"echo '  no such branch ' >&2; exit 1", "no such branch", "no such branch", 1},
      {"exit 1", "", "exited with Some(1)", 1},
      {"kill -9 $$", "", "exited with None", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Git git = shell(dir);
    const std::vector<std::string> args = {"-c", c.script};
    auto run = git.run(args);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().detail, c.run_detail);
    EXPECT_EQ(run.error().text(), "git -c " + c.script + " failed: " + c.run_detail);

    auto output = git.output(args);
    ASSERT_TRUE(output) << output.error().text();
    EXPECT_FALSE(output->success);
    EXPECT_EQ(output->code, c.code);

    auto bytes = git.output_bytes(args, 1024);
    ASSERT_FALSE(bytes);
    ASSERT_TRUE(std::holds_alternative<GitError>(bytes.error()));
    EXPECT_EQ(std::get<GitError>(bytes.error()).detail, c.bytes_detail);
    EXPECT_FALSE(git.ok(args));
  }
}

TEST(GitRunner, ProgramOrFolderThatCannotRunIsACouldNotRunError) {
  TempDir dir;
  // This folder is never created, so the child cannot enter it; the other runner has a real folder
  // but no such program. Both must fail at the start, before there is an exit status.
  Git missing_dir(dir / "gone");
  Git missing_program(dir.path());
  missing_program.program = "korvale-no-such-program";
  for (const Git& git : {missing_dir, missing_program}) {
    auto run = git.run({"status"});
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().detail.starts_with("could not run " + git.program + ": ")) << run.error().detail;
    auto bytes = git.output_bytes({"status"}, 10);
    ASSERT_FALSE(bytes);
    EXPECT_TRUE(bytes.error().text().starts_with("git status failed: could not run ")) << bytes.error().text();
    EXPECT_FALSE(git.ok({"status"}));
  }
}

TEST(GitRunner, OutputCapIsExactAndStopsTheCommand) {
  TempDir dir;
  const Git git = shell(dir);
  // Exactly the limit passes: 10 bytes against 10. The next script prints one byte more and is
  // refused, and TooLarge carries the limit asked for, not the amount printed.
  auto ten = git.output_bytes({"-c", "printf 0123456789"}, 10);
  ASSERT_TRUE(ten) << ten.error().text();
  EXPECT_EQ(*ten, "0123456789");

  auto eleven = git.output_bytes({"-c", "printf 0123456789A"}, 10);
  ASSERT_FALSE(eleven);
  EXPECT_EQ(std::get<TooLarge>(eleven.error()).limit, 10u);
  EXPECT_EQ(eleven.error().text(), "git printed more than 10 bytes");

  // Endless output is cut, not read to the end.
  auto endless = git.output_bytes({"-c", "yes"}, 100000);
  // yes does not end by itself, so a TooLarge here shows that the limit stopped it; running into
  // the default 30 s time limit would give a GitError instead.
  ASSERT_FALSE(endless);
  EXPECT_TRUE(std::holds_alternative<TooLarge>(endless.error()));
}

// A capped run keeps the start of the output, reads the rest to the end
// (the command finishes and its exit counts) and says it was cut.
TEST(GitRunner, CappedOutputKeepsItsStartAndLetsTheCommandFinish) {
  TempDir dir;
  const Git git = shell(dir);
  struct Case {
    std::string script;
    uint64_t cap;
    std::string kept;
    bool truncated;
    bool success;
    std::string err;
  };
  // A cap of 0 keeps nothing yet still tells two cases apart: "abc" counts as cut, empty output
  // does not. The script with exit 3 shows that a cut does not hide the exit status.
  const Case cases[] = {
      {"printf 0123456789", 10, "0123456789", false, true, ""},
      {"printf 0123456789A", 10, "0123456789", true, true, ""},
      {"printf 0123456789A; exit 3", 10, "0123456789", true, false, ""},
      {"printf abc", 0, "", true, true, ""},
      {"printf ''", 0, "", false, true, ""},
      // Far past one read of the pipe and past the cap many times over; the
      // line on standard error comes only once everything was read.
      {"head -c 1000000 /dev/zero | tr '\\000' y; echo done >&2", 70000, std::string(70000, 'y'), true, true,
       "done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    auto out = git.output_capped({"-c", c.script}, c.cap);
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(out->stdout_text, c.kept);
    EXPECT_EQ(out->truncated, c.truncated);
    EXPECT_EQ(out->success, c.success);
    EXPECT_EQ(out->stderr_text, c.err);
  }
  EXPECT_FALSE(git.output({"-c", "head -c 200000 /dev/zero"}).value().truncated);
}

TEST(GitRunner, FixedEnvironmentComesFirstAndLaterPairsWin) {
  TempDir dir;
  const Git git = shell(dir);
  // The variables stand unquoted, so one that is unset adds no word and the first run ends at "C".
  const std::vector<std::string> args = {
      "-c", "echo $GIT_OPTIONAL_LOCKS $GIT_TERMINAL_PROMPT $GIT_LITERAL_PATHSPECS $LC_ALL $KORVALE_X"};
  EXPECT_EQ(git.run(args).value(), "0 0 1 C");
  EXPECT_EQ(git.env("LC_ALL", "en_GB.UTF-8").env("KORVALE_X", "a").env("KORVALE_X", "b").run(args).value(),
            "0 0 1 en_GB.UTF-8 b");
}

TEST(GitRunner, NeitherAsksNorReadsTheUsersGitConfiguration) {
  TempDir home;
  test_support::write_file(home / ".gitconfig", "[user]\n\tname = Global Name\n[alias]\n\tst = status\n");
  test_support::ScopedEnv env_home("HOME", home.path().string());
  test_support::ScopedEnv env_xdg("XDG_CONFIG_HOME", (home / "xdg").string());
  TempDir repo;
  const Git git(repo.path());
  ASSERT_TRUE(git.run({"init", "-q"}));
  // git config exits with a failure for a key that is not set, so this fails because .gitconfig
  // was not read; the alias st is unknown for the same reason.
  EXPECT_FALSE(git.run({"config", "user.name"}));
  EXPECT_FALSE(git.ok({"st"}));
  // What a caller needs it passes itself.
  EXPECT_EQ(git.run({"-c", "user.name=Given", "config", "user.name"}).value(), "Given");
}

// A project's own reads see what the user's git sees: their global
// configuration and excludes file; the fixed variables still apply.
TEST(GitRunner, WithUserConfigReadsTheUsersGitConfiguration) {
  TempDir home;
  test_support::write_file(home / ".gitconfig", "[user]\n\tname = Global Name\n[core]\n\texcludesFile = " +
                                                    (home / "ignored").string() + "\n");
  test_support::write_file(home / "ignored", "*.log\n");
  test_support::ScopedEnv env_home("HOME", home.path().string());
  test_support::ScopedEnv env_xdg("XDG_CONFIG_HOME", (home / "xdg").string());
  TempDir repo;
  Git git(repo.path());
  git.user_config = true;
  ASSERT_TRUE(git.run({"init", "-q"}));
  EXPECT_EQ(git.run({"config", "user.name"}).value(), "Global Name");
  test_support::write_file(repo / "a.log", "x");
  test_support::write_file(repo / "b.txt", "x");
  // The pattern *.log reaches git through excludesFile and hides a.log. The plain runner on the
  // next line does not read that setting and lists both files.
  EXPECT_EQ(git.run({"status", "--porcelain"}).value(), "?? b.txt");
  EXPECT_EQ(Git(repo.path()).run({"status", "--porcelain"}).value(), "?? a.log\n?? b.txt");
  Git shell_git = git;
  shell_git.program = "sh";
  // ${GIT_CONFIG_GLOBAL-unset} prints "unset" when the variable is absent, which shows that
  // kNoConfigEnv was left out.
  EXPECT_EQ(shell_git.run({"-c", "echo $GIT_OPTIONAL_LOCKS $LC_ALL ${GIT_CONFIG_GLOBAL-unset}"}).value(), "0 C unset");
}

TEST(GitRunner, TimeLimitStopsTheCommandAndItsGroup) {
  TempDir dir;
  Git git = shell(dir);
  git.timeout = std::chrono::milliseconds(300);
  git.own_group = true;
  const auto pid_file = dir / "background.pid";
  // $! is the id of the sleep put in the background. Killing the shell alone would leave that
  // sleep running, so its early end proves that the whole group was stopped.
  auto run = git.run({"-c", "sleep 60 & echo $! > '" + pid_file.string() + "'; sleep 60"});
  ASSERT_FALSE(run);
  // 300 ms cut to whole seconds is 0.
  EXPECT_EQ(run.error().detail, "timed out after 0 s");
  const std::string pid_text = test_support::read_text(pid_file);
  ASSERT_FALSE(pid_text.empty());
  const pid_t background = static_cast<pid_t>(std::stol(pid_text));
  EXPECT_TRUE(test_support::wait_until([&] { return !running(background); }, std::chrono::seconds(10)))
      << "the command's background child outlived the run";
}

TEST(GitRunner, WholeSecondsOfTheLimitAreShown) {
  TempDir dir;
  Git git = shell(dir);
  git.timeout = std::chrono::milliseconds(1500);
  // exec: the kill that ends the shell ends the sleep.
  auto run = git.run({"-c", "exec sleep 30"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().detail, "timed out after 1 s");
}

TEST(GitRunner, PausedClockLetsASlowCommandFinish) {
  TempDir dir;
  Git git = shell(dir);
  git.timeout = std::chrono::milliseconds(100);
  // The last run is cut short: its sleep goes with the shell's group.
  git.own_group = true;
  std::atomic<bool> waiting{true};
  git.paused = std::make_shared<const Paused>([&] { return waiting.load(); });
  // The command needs 500 ms against a limit of 100 ms and succeeds because the clock stands
  // still. The callback refers to waiting itself, so clearing it lets the clock run for the next
  // command of the same runner.
  EXPECT_EQ(git.run({"-c", "sleep 0.5; echo done"}).value(), "done");
  waiting = false;
  EXPECT_FALSE(git.run({"-c", "sleep 5; echo done"}));
}

TEST(GitRunner, ArgumentsStayWholeButTheTextJoinsThem) {
  TempDir dir;
  const Git git = shell(dir);
  // After -c and its script, sh takes the next argument as $0, so "$@" holds "a b" and "c". printf
  // repeats its format for each, which gives "a b|c|" and shows that the blank did not split an
  // argument.
  auto run = git.run({"-c", "printf '%s|' \"$@\"; exit 3", "sh", "a b", "c"});
  ASSERT_FALSE(run);
  auto output = git.output({"-c", "printf '%s|' \"$@\"", "sh", "a b", "c"});
  ASSERT_TRUE(output);
  EXPECT_EQ(output->stdout_text, "a b|c|");
  EXPECT_EQ(run.error().command, "-c printf '%s|' \"$@\"; exit 3 sh a b c");
}

TEST(GitRunner, OutputThatIsNotUtf8IsDecodedLossily) {
  TempDir dir;
  auto output = shell(dir).output({"-c", "printf 'a\\377b'"});
  ASSERT_TRUE(output);
  // The script's \377 is the octal form of byte 0xFF, which no valid UTF-8 contains, so U+FFFD (EF
  // BF BD) takes its place. The literal is split because in "\xBDb" the b would be read as another
  // hex digit.
  EXPECT_EQ(output->stdout_text,
            "a\xEF\xBF\xBD"
            "b");
}

}  // namespace
}  // namespace layers::git

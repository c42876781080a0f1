/*
 * Exercises the preparation of a checkout against the real system: files in temporary folders,
 * listeners on loopback ports, and shell commands that leave processes behind. The copy and
 * detection rules are tables, where each row gets its own fixture or file map, so rows do not
 * affect one another. The shell tests find background processes again through a marker in their
 * environment or a pid file, and end what is meant to survive. The choice of test commands needs
 * no disk, since its file reader and lister are lambdas over maps.
 */
#include "layers/setup/setup.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/sys/descendants.h"
#include "platform/sys/tcp.h"
#include "test_support/test_support.h"

namespace layers::setup {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

// A project folder and an empty checkout beside it.
struct Copying {
  // Must stay the first member: the two paths below are initialised from it, and members are
  // initialised in the order of declaration.
  TempDir dir;
  fs::path project = dir / "project";
  fs::path checkout = dir / "checkout";
  Copying() {
    fs::create_directories(project);
    fs::create_directories(checkout);
  }
};

TEST(LayerSetupCopy, CopyListTable) {
  struct Case {
    std::vector<std::string> copy;
    std::vector<std::string> copied;
  };
  // "*.local" has its star in front, so it is a literal name and finds just the file called that,
  // not settings.local. A lone "*" has an empty stem and matches every regular file at the top,
  // but no folder and no link. "notes..old" is refused as a literal because it contains "..",
  // though "*" does pick it up. The empty entry passes as a candidate and is dropped by copy_into.
  const Case cases[] = {
      {{".env*"}, {".env", ".env.local", ".envrc"}},
      {{"config/local.yml"}, {"config/local.yml"}},
      {{"../outside", "/etc/hosts", "notes..old", ""}, {}},
      {{"*.local"}, {"*.local"}},
      {{}, {}},
      {{"*"}, {"*.local", ".env", ".env.local", ".envrc", "notes..old", "settings.local", "tracked.txt"}},
      {{"settings*", "settings.local"}, {"settings.local"}},
      {{"missing.txt", ".env"}, {".env"}},
      {{"inner.link"}, {"inner.link"}},  // a literal link to a file of the project: its content
  };
  for (const Case& c : cases) {
    Copying where;
    for (const char* name :
         {".env", ".env.local", ".envrc", "*.local", "settings.local", "notes..old", "tracked.txt"}) {
      write_file(where.project / name, std::string("from ") + name);
    }
    write_file(where.project / "config/local.yml", "port: 1");
    // This folder and the link below have names that fit ".env*", but neither is a regular file by
    // its own type, so the pattern must pass over both.
    fs::create_directories(where.project / ".env.d");
    fs::create_symlink("tracked.txt", where.project / ".env.link");
    // A relative link target is resolved from the link's own folder, so this points at the
    // project's tracked.txt.
    fs::create_symlink("tracked.txt", where.project / "inner.link");
    write_file(where.checkout / "tracked.txt", "already here");

    std::vector<std::string> copied = copy_files(where.project, where.checkout, c.copy);
    std::vector<std::string> expected = c.copied;
    // A file the checkout holds already is never copied over.
    std::erase(expected, "tracked.txt");
    EXPECT_EQ(copied, expected) << ::testing::PrintToString(c.copy);
    for (const std::string& name : expected) {
      // The source is resolved before it is opened, so the checkout receives the content of
      // tracked.txt under the link's name.
      const std::string source = name == "inner.link" ? "tracked.txt" : name;
      EXPECT_EQ(read_text(where.checkout / name), read_text(where.project / source)) << name;
    }
    EXPECT_EQ(read_text(where.checkout / "tracked.txt"), "already here");
    // symlink_status looks at the entry itself, so a link would be noticed whatever it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(where.checkout / ".env.link")));
  }
}

TEST(LayerSetupCopy, CandidatesAreSortedAndLiteralEntriesNeedNoFile) {
  Copying where;
  write_file(where.project / ".env", "x");
  write_file(where.project / ".env.b", "x");
  // ".env" arrives twice, from the pattern and as a literal, and is kept once. "zeta" and "a/b" do
  // not exist but are listed all the same: whether a source exists is decided at the copy.
  EXPECT_EQ(copy_candidates(where.project, {"zeta", ".env*", ".env", "a/b"}),
            (std::vector<std::string>{".env", ".env.b", "a/b", "zeta"}));
  // The failed folder listing ends the pattern search quietly and leaves the literals.
  EXPECT_EQ(copy_candidates(where.dir / "no-such-project", {".env*", "b", "a"}), (std::vector<std::string>{"a", "b"}));
}

TEST(LayerSetupCopy, NothingOutsideTheProjectIsCopiedAndNoLinkIsWrittenThrough) {
  Copying where;
  const fs::path outside = where.dir / "home";
  write_file(outside / "id_key", "SECRET KEY");
  fs::create_directories(outside / "folder");
  // Tracked links in the project: to a key file, and to a folder, outside.
  fs::create_symlink(outside / "id_key", where.project / ".env");
  fs::create_symlink(outside / "id_key", where.project / "key.pem");
  // Here the link is a folder in the middle of the path and inside.yml itself is a regular file,
  // so only resolving the whole path shows that it lies outside.
  fs::create_symlink(outside / "folder", where.project / "elsewhere");
  write_file(outside / "folder/inside.yml", "SECRET TOO");

  EXPECT_EQ(copy_files(where.project, where.checkout, {".env", "key.pem", "elsewhere/inside.yml"}),
            std::vector<std::string>{});
  // An empty checkout also shows that the source is checked first: otherwise the folder
  // "elsewhere" would have been made before the refusal.
  EXPECT_TRUE(test_support::names_in(where.checkout).empty());
  // copy_one checks the source's real place itself and does not depend on copy_into for it.
  EXPECT_FALSE(copy_one(where.project, where.project / "key.pem", where.checkout / "key.pem"));

  // The checkout side: a tracked link at the target, or a linked folder on
  // the way to it, is never written through.
  write_file(where.project / ".env.local", "LOCAL=1");
  write_file(where.project / "config/app.yml", "APP=1");
  // The link dangles, so a check that follows links would find the target free, and opening it for
  // creation through the link would make "planted" outside.
  fs::create_symlink(outside / "planted", where.checkout / ".env.local");
  // Nothing named app.yml exists behind this link, so the check of the target finds nothing in the
  // way; the refusal comes from inner_folders, which meets a link where it needs a real folder.
  fs::create_symlink(outside / "folder", where.checkout / "config");
  EXPECT_EQ(copy_files(where.project, where.checkout, {".env.local", "config/app.yml"}), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(outside / "planted"));
  EXPECT_FALSE(fs::exists(outside / "folder/app.yml"));
  EXPECT_EQ(read_text(outside / "id_key"), "SECRET KEY");
}

TEST(LayerSetupCopy, CopyKeepsThePermissionBits) {
  Copying where;
  test_support::ScopedUmask umask(022);
  write_file(where.project / "run.sh", "#!/bin/sh\n");
  ::chmod((where.project / "run.sh").c_str(), 0750);
  // The missing folders deep/er are made by copy_one on the way.
  EXPECT_TRUE(copy_one(where.project, where.project / "run.sh", where.checkout / "deep/er/run.sh"));
  // The target is created with 0600, so 0750 can only come from the fchmod after the content is
  // written.
  EXPECT_EQ(test_support::mode_of(where.checkout / "deep/er/run.sh"), 0750u);
}

TEST(LayerSetupPorts, PortsAreDistinctFreeAndNeverTaken) {
  // Someone listens where the search starts.
  auto busy = sys::tcp_listen_loopback(41021);
  // Slot 2 starts the search at 41000 + 10 * 2 = 41020. That port is taken, 41021 has the listener
  // and 41023 is taken, so on an otherwise quiet machine the four names get 41022, 41024, 41025
  // and 41026.
  const std::vector<std::uint16_t> taken = {41020, 41023};
  auto ports = allocate_ports({"web", "api", "db", "web"}, 2, taken);
  ASSERT_TRUE(ports) << ports.error().text();
  ASSERT_EQ(ports->size(), 4u);
  // "web" is asked for twice and gets two ports: names are not made unique.
  const std::vector<std::string> names = {"web", "api", "db", "web"};
  for (size_t i = 0; i < ports->size(); ++i) {
    const LayerPort& port = (*ports)[i];
    EXPECT_EQ(port.name, names[i]);
    EXPECT_GE(port.port, 41020);
    EXPECT_EQ(std::count(taken.begin(), taken.end(), port.port), 0);
    // The listener may not have opened, for instance when another program holds 41021, and then
    // nothing is claimed about that port.
    if (busy) {
      EXPECT_NE(port.port, 41021);
    }
    for (size_t j = 0; j < i; ++j) EXPECT_NE(port.port, (*ports)[j].port);
    // Free: nothing of ours holds it open.
    EXPECT_TRUE(sys::tcp_listen_loopback(port.port)) << port.port;
  }
  // The search for one name goes on just after the port given to the previous one, so the numbers
  // rise as long as the range does not wrap.
  for (size_t i = 1; i < ports->size(); ++i) EXPECT_GT((*ports)[i].port, (*ports)[i - 1].port);
}

TEST(LayerSetupPorts, SlotsStartTenApartAndWrap) {
  std::vector<std::uint16_t> top;
  // The counter is 32 bits wide because a 16-bit one would step from 65535 to 0 and never end the
  // loop.
  for (std::uint32_t p = 65530; p <= 65535; ++p) top.push_back(static_cast<std::uint16_t>(p));
  // Slot 2453 starts at 65530; with 65530 to 65535 taken it goes on at 41000.
  auto wrapped = allocate_ports({"a"}, 2453, top);
  ASSERT_TRUE(wrapped);
  EXPECT_GE(wrapped->front().port, 41000);
  EXPECT_LT(wrapped->front().port, 65530);
  // 41000 + 10 * 2454 = 65540 lies past 65535, so the search starts at 41000 again.
  auto again = allocate_ports({"a"}, 2454, {});
  ASSERT_TRUE(again);
  EXPECT_GE(again->front().port, 41000);
  // The margin allows for ports near 41000 that other programs on the machine hold.
  EXPECT_LT(again->front().port, 41100);
}

TEST(LayerSetupPorts, AFullRangeGivesUpWithAClearText) {
  std::vector<std::uint16_t> all;
  for (std::uint32_t p = 41000; p <= 65535; ++p) all.push_back(static_cast<std::uint16_t>(p));
  // Every port is flagged as taken, so the search goes once round its 24536 ports without opening
  // a listener and gives up.
  auto ports = allocate_ports({"web"}, 0, all);
  ASSERT_FALSE(ports);
  EXPECT_EQ(ports.error(), (LayerError{LayerError::NoFreePort{"web", 41000, 65535}}));
  EXPECT_EQ(ports.error().text(), "no free local port for `web`: every port from 41000 to 65535 is taken");
  // Without names there is nothing to search for, so even a full range is no failure.
  EXPECT_EQ(allocate_ports({}, 0, all), std::vector<LayerPort>{});
}

TEST(LayerSetupEnv, VariablesInOrder) {
  // Without ports there is no PORT variable at all, not an empty one.
  EXPECT_EQ(layer_env("merge-test", {}), (EnvList{{"KORVALE_LAYER", "merge-test"}}));
  // PORT repeats the first port of the list. In "Ünï" the first and last characters take two bytes
  // each but give one "_" each, so the suffix is "_N_" and the full name has a double underscore.
  EXPECT_EQ(layer_env("abc", {{"web", 41010}, {"api-2", 41011}, {"db.main", 41012}, {"my-db", 5}, {"Ünï", 6}}),
            (EnvList{{"KORVALE_LAYER", "abc"},
                     {"PORT", "41010"},
                     {"KORVALE_PORT_WEB", "41010"},
                     {"KORVALE_PORT_API_2", "41011"},
                     {"KORVALE_PORT_DB_MAIN", "41012"},
                     {"KORVALE_PORT_MY_DB", "5"},
                     {"KORVALE_PORT__N_", "6"}}));
}

TEST(LayerSetupShell, OutcomesOfCommands) {
  TempDir dir;
  // Neither "state" nor "layer" exists yet, so the first run has to make the log's folders; a
  // later case uses "state" as its working folder.
  const fs::path log = dir / "state/layer/setup.log";
  EXPECT_EQ(run_setup("echo one; echo two >&2", dir.path(), {}, log), std::nullopt);
  EXPECT_EQ(run_setup("exit 3", dir.path(), {}, log), "`exit 3` failed (exit status: 3); see " + log.string());
  // $$ is the shell's own pid, so the shell itself dies of the signal and does not merely report a
  // child's death as an exit code.
  EXPECT_EQ(run_setup("kill -9 $$", dir.path(), {}, log),
            "`kill -9 $$` failed (signal: 9 (SIGKILL)); see " + log.string());
  // The last line is blank and is skipped, and what went to standard error lands in the log, not
  // in the answer.
  EXPECT_EQ(run_capture("echo creating >&2; echo value-123; echo '  '", dir.path(), {}, log), "value-123");
  // The carriage return before the line end is trimmed away along with the blank line after it.
  EXPECT_EQ(run_capture("printf 'a\\r\\nlast\\r\\n\\n'", dir.path(), {}, log), "last");
  const auto silent = run_capture("echo; echo '   '", dir.path(), {}, log);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), LayerError::command({LayerError::Command::Kind::Silent, "echo; echo '   '", {}, {}}));
  EXPECT_EQ(silent.error().text(), "the command printed nothing");
  // Only the last line is returned, so this checks the working folder; that the later X wins shows
  // in the run_shell case below, which returns the whole output, newline included.
  EXPECT_EQ(run_capture("echo \"$KORVALE_LAYER $X\"; pwd", dir.path() / "state",
                        {{"X", "1"}, {"X", "2"}, {"KORVALE_LAYER", "l"}}, log),
            (dir / "state").string());
  EXPECT_EQ(run_shell("echo \"$X\"", dir.path(), {{"X", "1"}, {"X", "2"}}, log, true), "2\n");
  // Appended, never truncated; captured output goes to the caller instead.
  EXPECT_EQ(read_text(log), "one\ntwo\ncreating\n");

  // A missing working folder prevents the start, so the text speaks of starting and carries no
  // exit status.
  auto missing = run_setup("true", dir / "no-such-folder", {}, log);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->starts_with("could not start `true`: ")) << *missing;
  // No folder can be made under /proc, whoever runs the test, so the log cannot be opened and the
  // error carries the system's number.
  auto no_log = run_setup("true", dir.path(), {}, "/proc/no/log");
  ASSERT_TRUE(no_log);
  EXPECT_NE(no_log->find("(os error"), std::string::npos) << *no_log;
}

// A process that has ended (gone, or a zombie waiting for whoever adopted it).
bool not_running(const std::string& pid) {
  const std::string status = read_text("/proc/" + pid + "/stat");
  // An empty read is taken to mean that the process has no /proc entry any more.
  if (status.empty()) return true;
  // The command name stands in parentheses and may contain spaces or ")" itself, so the last ")"
  // is the one to look for. In "42 (sleep) Z 1" it is at index 9 and the state letter at 11.
  const size_t paren = status.rfind(')');
  return paren != std::string::npos && paren + 2 < status.size() && status[paren + 2] == 'Z';
}

using test_support::running_with;

TEST(LayerSetupShell, ACommandPastItsLimitIsCutWithEverythingItStarted) {
  TempDir dir;
  // The child that leaves writes its pid here after setsid, and the shell waits for the file to
  // have content before its last sleep. The limit therefore falls when the child already runs
  // outside the shell's session.
  const fs::path started = dir / "started";
  // A background sleep, and a child that leaves the shell's session and
  // group before it sleeps; then the shell itself sleeps.
  const std::string command = "sleep 60 & setsid sh -c 'echo $$ > \"$0\"; exec sleep 1000' '" + started.string() +
                              "' & while [ ! -s '" + started.string() + "' ]; do sleep 0.05; done; sleep 60";
  // Run both with the output logged and with it captured, since the cut has to work in either
  // mode.
  for (const bool capture : {false, true}) {
    // Otherwise the shell's wait in the second pass would end at once on the pid left by the
    // first.
    fs::remove(started);
    // Children inherit the environment, so this entry finds them wherever they moved. The
    // temporary path keeps other test runs out, and the ending tells the two passes apart.
    const std::string mark = "KORVALE_TEST_MARK=" + dir.path().string() + (capture ? "/captured" : "/logged");
    auto ran = run_shell_within(command, dir.path(), {{"KORVALE_TEST_MARK", mark.substr(mark.find('=') + 1)}},
                                dir / "setup.log", capture, std::chrono::seconds(2));
    ASSERT_FALSE(ran);
    ASSERT_TRUE(ran.error().as<LayerError::Command>());
    EXPECT_EQ(ran.error().as<LayerError::Command>()->kind, LayerError::Command::Kind::TooLong);
    // The limit is stated in whole minutes, so two seconds read as 0.
    EXPECT_EQ(ran.error().text(), "`" + command + "` took longer than 0 minutes");
    ASSERT_FALSE(read_text(started).empty()) << "the child that left never ran";
    // The shell is ours and reaped; what it started got the kill, and
    // whoever adopted it reaps it.
    std::vector<pid_t> left;
    // The condition stores what it found in `left`, so the failure message and the clean-up below
    // work with the last look.
    EXPECT_TRUE(test_support::wait_until([&] { return (left = running_with(mark)).empty(); })) << left.size();
    // Reached with something to kill only when the expectation failed; it keeps the long sleeps
    // from outliving the test.
    for (pid_t pid : left) ::kill(pid, SIGKILL);
  }
}

// The cgroup v2 line of a process's /proc cgroup file.
std::string unified_cgroup(const std::string& pid) {
  const std::string all = read_text("/proc/" + pid + "/cgroup");
  // The v2 entry has hierarchy number 0 and no controllers, as in "0::/user.slice", and lines of
  // v1 hierarchies may stand beside it. If no newline follows, substr stops at the end of the
  // text.
  const size_t at = all.find("0::");
  return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
}

TEST(LayerSetupShell, WhatACommandLeftRunningWhenItEndedRunsOn) {
  TempDir dir;
  // The command ends by itself once this file has content, so the child is sure to be running when
  // run_setup returns.
  const fs::path pid_file = dir / "pid";
  const std::string command = "setsid sh -c 'echo $$ > \"$0\"; exec sleep 1000' '" + pid_file.string() +
                              "' >/dev/null 2>&1 & while [ ! -s '" + pid_file.string() + "' ]; do sleep 0.05; done";
  ASSERT_EQ(run_setup(command, dir.path(), {{"KORVALE_TEST_MARK", dir.path().string()}}, dir / "log"), std::nullopt);
  // Sought by its environment and not by the pid file, because a process in a PID namespace knows
  // itself by another number than the one seen from here.
  const auto left = running_with("KORVALE_TEST_MARK=" + dir.path().string());
  // Where it lives is read before it is ended: once ended and reaped it
  // has no /proc entry to read.
  const std::string left_cgroup = left.size() == 1 ? unified_cgroup(std::to_string(left[0])) : std::string();
  // Comes before the assertions, so neither a failed one nor the early return leaves the sleep
  // running.
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  // A PID namespace takes its processes along when the shell ends, so on a machine that uses one
  // the opposite result is expected.
  if (sys::Descendants::make().way() == sys::Descendants::Way::PidNamespace) {
    EXPECT_TRUE(left.empty()) << "a PID namespace ends with the command";
    return;
  }
  // Still running, and back where this process lives.
  ASSERT_EQ(left.size(), 1u);
  // The survivor must not stay in a cgroup made for the command; it has to be in the one the test
  // itself runs in.
  EXPECT_EQ(left_cgroup, unified_cgroup("self"));
}

TEST(LayerSetupShell, CapturedOutputHeldOpenInTheBackgroundEndsAtTheLimit) {
  TempDir dir;
  // Short because the second command is meant to run into it; the first gets 60 seconds and should
  // answer long before that.
  const auto limit = std::chrono::milliseconds(300);
  // What the command left running with its output elsewhere does not hold
  // the answer up (and is ended here once the answer is in).
  const fs::path left_file = dir / "left";
  EXPECT_EQ(run_shell_within("sleep 60 >/dev/null 2>&1 & echo $! > '" + left_file.string() + "'; echo value",
                             dir.path(), {}, dir / "log", true, std::chrono::seconds(60)),
            "value\n");
  std::string left = read_text(left_file);
  // echo ends the pid with a newline, which would spoil the /proc path built from it.
  left.erase(std::remove(left.begin(), left.end(), '\n'), left.end());
  ASSERT_FALSE(left.empty());
  ::kill(std::stoi(left), SIGKILL);
  EXPECT_TRUE(test_support::wait_until([&] { return not_running(left); })) << left;
  const fs::path pid_file = dir / "pid";
  // Unlike the sleep above, this one inherits standard output, so the captured stream does not end
  // with the shell. The run lasts until the limit and fails, although "value" was printed.
  const std::string holds = "sleep 60 & echo $! > '" + pid_file.string() + "'; echo value";
  auto ran = run_shell_within(holds, dir.path(), {}, dir / "log", true, limit);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().text(), "`" + holds + "` took longer than 0 minutes");
  std::string pid = read_text(pid_file);
  pid.erase(std::remove(pid.begin(), pid.end(), '\n'), pid.end());
  ASSERT_FALSE(pid.empty());
  // The sleep that held the output open is ended at the limit too, even though its shell had
  // finished by itself.
  EXPECT_TRUE(test_support::wait_until([&] { return not_running(pid); })) << pid;
}

// A Python project with test files and no pytest configuration: pytest
// collects them, so the merge test runs it; a file that only looks like one
// is not enough, and the configured or earlier rules still win.
TEST(LayerSetupTestCommands, PythonTestFilesAtTheTopOrInTestsBringPytest) {
  struct Case {
    // What the lister answers for each folder, while `files` is what the reader can open; no
    // source means that no commands are expected.
    std::map<std::string, std::vector<std::string>> folders;
    std::map<std::string, std::string> files;
    std::optional<std::string> source;
  };
  // In the second row a_test.py wins over calc_test.py although it is listed later, so the choice
  // does not follow the order of the listing. The fourth row holds near misses: "test_.py" and
  // "_test.py" have nothing beside the fixed part, and "contest.py" lacks the underscore. A go.mod
  // or conftest.py is preferred to a test file found by its name.
  const Case cases[] = {
      {{{"", {"calc.py", "test_calc.py"}}}, {}, "test_calc.py"},
      {{{"", {"calc_test.py", "a_test.py"}}}, {}, "a_test.py"},
      {{{"", {"calc.py", "tests"}}, {"tests", {"__init__.py", "test_ops.py"}}}, {}, "tests/test_ops.py"},
      {{{"", {"test_.py", "_test.py", "testing.py", "test_calc.pyc", "contest.py"}}}, {}, std::nullopt},
      {{{"", {"test_calc.py"}}}, {{"go.mod", ""}}, "go.mod"},
      {{{"", {"test_calc.py"}}}, {{"conftest.py", ""}}, "conftest.py"},
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const FileReader read = [&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.files.find(std::string(name));
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    const FileLister list = [&](std::string_view folder) {
      const auto found = c.folders.find(std::string(folder));
      return found == c.folders.end() ? std::vector<std::string>{} : found->second;
    };
    const auto found = test_commands({}, read, list);
    EXPECT_EQ(found ? std::optional(found->source) : std::nullopt, c.source) << ::testing::PrintToString(c.folders);
    // conftest.py ends in ".py" as well, so its row has its command checked too; the go.mod row is
    // left out.
    if (found && c.source && c.source->ends_with(".py")) {
      EXPECT_EQ(found->test, "python3 -m pytest");
    }
  }
  LayerConfig configured;
  // The lister below offers a Python test file, but a configured test command wins and the source
  // names the configuration.
  configured.test = "make test";
  EXPECT_EQ(test_commands(configured, [](std::string_view) { return std::nullopt; },
                          [](std::string_view) { return std::vector<std::string>{"test_calc.py"}; })
                ->source,
            ".korvale/layers.toml");
}

TEST(LayerSetupTestCommands, DetectionTable) {
  const std::string with_test = R"({"scripts": {"test": "vitest"}})";
  // The script that `npm init` writes counts as no test at all, so detection goes on to go.mod in
  // the row that uses it.
  const std::string placeholder = R"({"scripts": {"test": "echo \"Error: no test specified\" && exit 1"}})";
  struct Case {
    LayerConfig config;
    std::map<std::string, std::string> files;
    std::optional<TestCommands> expected;
  };
  // Only the test command is set here, and the check stays empty: it is not filled in from the
  // Cargo.toml beside it.
  LayerConfig configured;
  configured.test = "make test";
  LayerConfig both;
  both.check = "make";
  both.test = "make test";
  const TestCommands cargo{"Cargo.toml", "cargo check --workspace --all-targets", "cargo test --workspace"};
  const TestCommands go{"go.mod", "go build ./...", "go test ./..."};
  // Rows with several files fix the precedence: Cargo.toml before package.json, pnpm's lock file
  // before yarn's, pytest.ini before conftest.py. A package.json that is not JSON, or whose test
  // script is not a string, is passed over without an error. A pyproject.toml counts only with a
  // pytest table.
  const Case cases[] = {
      {configured, {{"Cargo.toml", ""}}, TestCommands{".korvale/layers.toml", std::nullopt, "make test"}},
      {both, {}, TestCommands{".korvale/layers.toml", "make", "make test"}},
      {{}, {}, std::nullopt},
      {{}, {{"Cargo.toml", ""}, {"package.json", with_test}}, cargo},
      {{}, {{"package.json", placeholder}, {"go.mod", "module x"}}, go},
      {{},
       {{"package.json", with_test}, {"yarn.lock", ""}, {"pnpm-lock.yaml", ""}},
       TestCommands{"package.json", std::nullopt, "pnpm test"}},
      {{}, {{"package.json", with_test}, {"yarn.lock", ""}}, TestCommands{"package.json", std::nullopt, "yarn test"}},
      {{}, {{"package.json", with_test}, {"bun.lock", ""}}, TestCommands{"package.json", std::nullopt, "bun run test"}},
      {{}, {{"package.json", with_test}}, TestCommands{"package.json", std::nullopt, "npm test"}},
      {{}, {{"package.json", "not json"}, {"go.mod", ""}}, go},
      {{}, {{"package.json", R"({"scripts": {"test": 1}})"}}, std::nullopt},
      {{}, {{"package.json", R"([1])"}}, std::nullopt},
      {{}, {{"pytest.ini", ""}, {"conftest.py", ""}}, TestCommands{"pytest.ini", std::nullopt, "python3 -m pytest"}},
      {{}, {{"conftest.py", ""}}, TestCommands{"conftest.py", std::nullopt, "python3 -m pytest"}},
      {{},
       {{"pyproject.toml", "[tool.pytest.ini_options]\n"}},
       TestCommands{"pyproject.toml", std::nullopt, "python3 -m pytest"}},
      {{}, {{"pyproject.toml", "[tool.black]\n"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Records each name the reader is asked for, since how little is read is part of what is
    // tested.
    std::vector<std::string> asked;
    const FileReader read = [&](std::string_view name) -> std::optional<std::string> {
      asked.emplace_back(name);
      const auto found = c.files.find(std::string(name));
      if (found == c.files.end()) return std::nullopt;
      return found->second;
    };
    // No lister is passed, so the search for Python test files by name takes no part in this
    // table.
    EXPECT_EQ(test_commands(c.config, read), c.expected) << ::testing::PrintToString(c.files);
    // A configured test command settles the matter without a single file being read.
    if (c.config.test) {
      EXPECT_TRUE(asked.empty());
    }
    // Lock files are asked about only when a test script was found.
    if (!c.expected || c.expected->source != "package.json") {
      EXPECT_EQ(std::count(asked.begin(), asked.end(), "yarn.lock"), 0);
    }
  }
}

}  // namespace
}  // namespace layers::setup

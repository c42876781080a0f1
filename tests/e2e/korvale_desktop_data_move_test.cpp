// The data folder moved by the real korvale-desktop in its hand-off mode,
// on a temporary HOME and XDG_DATA_HOME, with a real korvaled serving the
// old folder and a real git worktree among the layers' checkouts. The
// desktop the move starts again is a recording stand-in (through the test
// build's hook), so no window is needed; what that desktop does at its
// next start is covered by the desktop library's tests.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_client/launcher.h"
#include "host_client/testing/local_service.h"
#include "platform/sys/process.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The user the mover runs as when the tests run as root, who ignores file
// modes: "nobody".
constexpr uid_t kNobody = 65534;

fs::path desktop_program() {
  const char* path = std::getenv("KORVALE_DESKTOP");
  return path != nullptr ? fs::path(path) : fs::path();
}

std::string git(const fs::path& dir, std::vector<std::string> args) {
  sys::Command command;
  command.program = "git";
  command.args = {"-C", dir.string()};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.env = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_AUTHOR_NAME", "t"},
                 {"GIT_AUTHOR_EMAIL", "t@example.com"}, {"GIT_COMMITTER_NAME", "t"},
                 {"GIT_COMMITTER_EMAIL", "t@example.com"}};
  command.timeout = 30s;
  auto out = sys::run(command);
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_data : out.error().text());
  return out ? out->stdout_data : "";
}

// One computer's user: a home with the default data folder in it, a
// temporary folder, and the stand-in that records the desktop's restart.
class DataMove : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(desktop_program().empty()) << "KORVALE_DESKTOP is not set";
    home = tmp / "home";
    data = home / ".local" / "share" / "korvale";
    temp = tmp / "tmp";
    fs::create_directories(data);
    fs::create_directories(temp);
    restarted = tmp / "restarted";
    relaunch = tmp / "relaunch";
    test_support::write_file(relaunch, "#!/bin/sh\nprintf '%s args, state dir %s\\n' \"$#\" \"${KORVALE_STATE_DIR-unset}\" >> " +
                                           restarted.string() + "\n");
    ::chmod(relaunch.c_str(), 0755);
    ::chmod(tmp.path().c_str(), 0755);
  }

  sys::Command mover(const fs::path& target, std::optional<std::string> lock_wait_ms = std::nullopt) const {
    sys::Command command;
    command.program = desktop_program().string();
    command.args = {"--move-data", target.string(), "--from", data.string(), "--lock", (data / "run" / "move.lock").string()};
    command.env = {{"HOME", home.string()},
                   {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                   {"TMPDIR", temp.string()},
                   // The restarted desktop must not see it.
                   {"KORVALE_STATE_DIR", data.string()},
                   {"KORVALE_TEST_MOVE_RELAUNCH", relaunch.string()},
                   {"KORVALE_NO_LOGIN_ENV", "1"}};
    if (lock_wait_ms) command.env["KORVALE_TEST_MOVE_LOCK_WAIT_MS"] = *lock_wait_ms;
    command.env_remove = {"DISPLAY", "WAYLAND_DISPLAY"};
    command.stdout_mode = sys::OutputMode::Null;
    command.timeout = 120s;
    return command;
  }

  std::string failure() const { return test_support::read_text(data / "data-move.json"); }

  test_support::TempDir tmp;
  fs::path home, data, temp, restarted, relaunch;
};

TEST_F(DataMove, MovesTheFolderOnceTheDesktopHasGone) {
  // The old folder: a canvas, a link, what stays behind, the same names
  // deeper down, and a layer's worktree of a real project.
  test_support::write_file(data / "workspaces" / "w1.json", R"({"canvas":"main"})");
  test_support::write_file(data / "workspaces" / "run" / "kept.txt", "deeper down it is data");
  test_support::write_file(data / "updates" / "pending.bin", "update");
  test_support::write_file(data / "data-move.json", R"({"to":"/old","error":"stale"})");
  fs::create_symlink("w1.json", data / "workspaces" / "current");
  const fs::path project = tmp / "project";
  fs::create_directories(project);
  git(project, {"init", "-q", "-b", "main"});
  test_support::write_file(project / "readme", "hi");
  git(project, {"add", "readme"});
  git(project, {"commit", "-q", "-m", "first"});
  const fs::path checkout = data / "worktrees" / "w1" / "main" / "layer-1";
  git(project, {"worktree", "add", "-q", "-b", "layer-1", checkout.string()});
  test_support::write_file(data / "worktrees" / "w1" / "main" / "manifest.json",
                           R"({"version":1,"layers":[{"id":"layer-1","working_directory":")" + checkout.string() +
                               R"(","base":"main"}]})");

  // The old folder's service runs, and the desktop still holds the lock.
  host_client::testing::LocalServiceFixture service(data);
  auto connected = host_client::launcher::ensure_with(data, KORVALED_PROGRAM, "desktop-e2e", true,
                                                      host_client::launcher::kLimits);
  ASSERT_TRUE(connected) << connected.error().text();
  connected->client.reset();
  std::optional<host_client::testing::LockHolder> desktop;
  desktop.emplace(data / "run" / "move.lock");

  const fs::path target = tmp / "new place" / "korvale";
  auto started = sys::Child::spawn(mover(target));
  ASSERT_TRUE(started) << started.error().text();
  const fs::path log_folder = temp / ("korvale-" + std::to_string(::getuid()));
  ASSERT_TRUE(test_support::wait_until(
      [&] {
        for (const auto& name : test_support::names_in(log_folder)) {
          if (test_support::read_text(log_folder / name).find("waiting for the desktop to close") != std::string::npos) {
            return true;
          }
        }
        return false;
      },
      60s));
  // Waiting, the mover has touched nothing.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(host_client::launcher::daemon_runs(data / "run"));
  desktop.reset();
  auto ended = started->wait();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->status.success());

  EXPECT_EQ(test_support::mode_of(log_folder), 0700u);
  EXPECT_FALSE(host_client::launcher::daemon_runs(data / "run"));
  EXPECT_EQ(test_support::read_text(data / "location.json").find(target.string()) != std::string::npos, true)
      << test_support::read_text(data / "location.json");
  EXPECT_EQ(test_support::read_text(target / "moved-from.json"), R"({"from":")" + data.string() + R"("})");
  EXPECT_EQ(test_support::read_text(restarted), "0 args, state dir unset\n");

  // What stays behind at the top, and what is copied below it.
  for (const char* name : {"run", "updates", "location.json", "data-move.json"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / name))) << name;
  }
  EXPECT_EQ(test_support::read_text(target / "workspaces" / "run" / "kept.txt"), "deeper down it is data");
  EXPECT_EQ(test_support::read_text(target / "workspaces" / "w1.json"), R"({"canvas":"main"})");
  ASSERT_TRUE(fs::is_symlink(target / "workspaces" / "current"));
  EXPECT_EQ(fs::read_symlink(target / "workspaces" / "current"), "w1.json");
  // The old data is still there until the desktop has started on the new folder.
  EXPECT_TRUE(fs::exists(data / "workspaces" / "w1.json"));

  // The layer's checkout, re-pointed and repaired.
  const fs::path moved = target / "worktrees" / "w1" / "main" / "layer-1";
  EXPECT_EQ(test_support::read_text(target / "worktrees" / "w1" / "main" / "manifest.json"),
            "{\n  \"version\": 1,\n  \"layers\": [\n    {\n      \"id\": \"layer-1\",\n      \"working_directory\": \"" +
                moved.string() + "\",\n      \"base\": \"main\"\n    }\n  ]\n}");
  EXPECT_NE(test_support::read_text(project / ".git" / "worktrees" / "layer-1" / "gitdir").find(moved.string()),
            std::string::npos);
  EXPECT_EQ(git(moved, {"rev-parse", "--abbrev-ref", "HEAD"}), "layer-1\n");
}

TEST_F(DataMove, DesktopThatKeepsTheLockLeavesEverythingInPlace) {
  test_support::write_file(data / "workspaces" / "w1.json", "{}");
  host_client::testing::LockHolder desktop(data / "run" / "move.lock");
  const fs::path target = tmp / "new";
  fs::create_directories(target);
  auto ran = sys::run(mover(target, "300"));
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success());
  EXPECT_EQ(failure(), R"({"to":")" + target.string() + R"(","error":"Korvale did not close in time."})");
  EXPECT_EQ(test_support::names_in(target), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(data / "location.json"));
  EXPECT_EQ(test_support::read_text(restarted), "0 args, state dir unset\n");
}

TEST_F(DataMove, NonEmptyTargetIsRefused) {
  test_support::write_file(data / "workspaces" / "w1.json", "{}");
  const fs::path target = tmp / "full";
  test_support::write_file(target / "someone-elses.txt", "x");
  auto ran = sys::run(mover(target));
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success());
  EXPECT_EQ(failure(), R"({"to":")" + target.string() + R"(","error":"Choose an empty folder."})");
  EXPECT_EQ(test_support::names_in(target), std::vector<std::string>{"someone-elses.txt"});
  EXPECT_FALSE(fs::exists(data / "location.json"));
}

TEST_F(DataMove, UnreadableFileEmptiesTheTarget) {
  test_support::write_file(data / "workspaces" / "w1.json", "{}");
  test_support::write_file(data / "notes" / "locked.md", "secret");
  ::chmod((data / "notes" / "locked.md").c_str(), 0);
  const fs::path target = tmp / "new";
  fs::create_directories(target);
  sys::Command command = mover(target);
  if (::geteuid() == 0) {
    // Root reads any file: the mover runs as an ordinary user who owns the folders.
    for (const auto& entry : fs::recursive_directory_iterator(tmp.path())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
    ASSERT_EQ(::chown(tmp.path().c_str(), kNobody, kNobody), 0);
    command.args.insert(command.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", command.program});
    command.program = "setpriv";
  }
  auto ran = sys::run(command);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->status.success()) << ran->stderr_data;
  EXPECT_EQ(failure(), R"({"to":")" + target.string() + R"(","error":"notes/locked.md was not copied: Permission denied"})");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(test_support::names_in(target), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(data / "location.json"));
  EXPECT_EQ(test_support::read_text(restarted), "0 args, state dir unset\n");
}

}  // namespace

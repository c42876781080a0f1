#include "pty/scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sys/process.h"
#include "pty/testing/test_support.h"

namespace pty::scope {
namespace {

using pty::testing::read_text;
using pty::testing::TempDir;

TEST(UserScope, UserManagerIsSeenOnlyInTheUnifiedHierarchy) {
  struct Case {
    const char* cgroup;
    bool under;
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.scope\n", true},
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.scope\r\n", true},
      {"12:pids:/user.slice/user-1000.slice/user@1000.service\n1:name=systemd:/user@1000.service\n", false},
      {"0::/system.slice/korvaled.service\n", false},
      {"0::/user.slice/user-1000.slice/session-3.scope\n", false},
      {"0::/\n", false},
      {"", false},
      {"3:cpu:/\n0::/user.slice/user-0.slice/user@0.service/init.scope", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cgroup);
    EXPECT_EQ(under_user_manager(c.cgroup), c.under);
  }
}

TEST(UserScope, UnitNamesReplaceEveryOtherCharacterByOneHyphen) {
  EXPECT_EQ(unit_name("terminal", 42, 1700000000123456789), "korvale-terminal-42-1700000000123456789.scope");
  EXPECT_EQ(unit_name("two words", 7, 0), "korvale-two-words-7-0.scope");
  EXPECT_EQ(unit_name("k\xC3\xA4se", 7, 5), "korvale-k-se-7-5.scope");
  const unsigned __int128 big = static_cast<unsigned __int128>(1) << 100;
  EXPECT_EQ(unit_name("daemon", 1, big), "korvale-daemon-1-1267650600228229401496703205376.scope");
}

TEST(UserScope, StartArgumentsFollowTheTransientUnitCall) {
  const std::vector<std::string> expected = {"--user",
                                             "--timeout=2",
                                             "call",
                                             "org.freedesktop.systemd1",
                                             "/org/freedesktop/systemd1",
                                             "org.freedesktop.systemd1.Manager",
                                             "StartTransientUnit",
                                             "ssa(sv)a(sa(sv))",
                                             "u.scope",
                                             "fail",
                                             "3",
                                             "PIDs",
                                             "au",
                                             "1",
                                             "99",
                                             "CollectMode",
                                             "s",
                                             "inactive-or-failed",
                                             "Description",
                                             "s",
                                             "Korvale terminal",
                                             "0"};
  EXPECT_EQ(start_scope_args("u.scope", 99, "Korvale terminal"), expected);
  EXPECT_EQ(stop_scope_args("u.scope").size(), 10u);
}

TEST(UserScope, ProcessStateComesAfterTheLastParenthesis) {
  struct Case {
    const char* stat;
    bool alive;
  };
  const Case cases[] = {
      {"12 (sh) S 1 12 12", true}, {"12 (sh) Z 1 12 12", false}, {"12 (sh) X 1", false},
      {"12 (sh) x 1", false},      {"12 (a) Z) R 1 12", true},   {"12 (sh)", false},
      {"12 (sh)   ", false},       {"no parenthesis", false},    {"12 (sh)\tR 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stat);
    EXPECT_EQ(running_stat(c.stat), c.alive);
  }
  EXPECT_TRUE(running(static_cast<std::uint32_t>(::getpid())));
}

TEST(UserScope, WithoutTheUserManagerNothingIsTried) {
  const std::string cgroup = read_text("/proc/self/cgroup");
  if (!under_user_manager(cgroup)) {
    EXPECT_FALSE(busctl().has_value());
  }
  Scopes none(std::nullopt);
  EXPECT_FALSE(none.own_scope(static_cast<std::uint32_t>(::getpid()), "terminal", "Korvale terminal"));
  EXPECT_FALSE(none.refused());
}

// A stand-in for busctl that logs its arguments, one per line, then "---".
class FakeBusctl {
 public:
  explicit FakeBusctl(int exit_code, const std::string& complaint = "") {
    std::ofstream script(path());
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log().string() << "'\necho --- >> '" << log().string()
           << "'\nprintf '%s' '" << complaint << "' >&2\nexit " << exit_code << "\n";
    script.close();
    std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
  }
  std::string path() const { return (dir_ / "busctl").string(); }
  std::filesystem::path log() const { return dir_ / "calls"; }
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out(1);
    std::istringstream lines(read_text(log()));
    for (std::string line; std::getline(lines, line);) {
      if (line == "---") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

 private:
  TempDir dir_;
};

sys::Child sleeper() {
  sys::Command command;
  command.program = "sleep";
  command.args = {"100"};
  auto child = sys::Child::spawn(command);
  if (!child) std::abort();
  return std::move(*child);
}

std::uint32_t gone_pid() {
  sys::Command command;
  command.program = "true";
  auto child = sys::Child::spawn(command);
  if (!child) std::abort();
  const auto pid = static_cast<std::uint32_t>(child->pid());
  (void)child->wait();
  return pid;
}

TEST(UserScope, AStartedScopeIsAskedForWithTheExpectedArguments) {
  FakeBusctl busctl(0);
  auto child = sleeper();
  const auto pid = static_cast<std::uint32_t>(child.pid());
  Scopes scopes(busctl.path());
  // The stand-in cannot move anything: the move is not seen in time.
  EXPECT_FALSE(scopes.own_scope(pid, "terminal", "Korvale terminal"));
  EXPECT_FALSE(scopes.refused());
  const auto calls = busctl.calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].size(), 22u);
  const std::string unit = calls[0][8];
  EXPECT_TRUE(unit.starts_with("korvale-terminal-" + std::to_string(pid) + "-")) << unit;
  EXPECT_TRUE(unit.ends_with(".scope"));
  EXPECT_EQ(calls[0], start_scope_args(unit, pid, "Korvale terminal"));
}

TEST(UserScope, ARefusalForALiveProcessStopsAllLaterTries) {
  FakeBusctl busctl(1, "Access denied");
  auto child = sleeper();
  Scopes scopes(busctl.path());
  EXPECT_FALSE(scopes.own_scope(static_cast<std::uint32_t>(child.pid()), "terminal", "Korvale terminal"));
  EXPECT_TRUE(scopes.refused());
  EXPECT_FALSE(scopes.own_scope(static_cast<std::uint32_t>(child.pid()), "terminal", "Korvale terminal"));
  EXPECT_EQ(busctl.calls().size(), 1u);
}

TEST(UserScope, ARefusalForAGoneProcessLetsTheNextOneTry) {
  FakeBusctl busctl(1);
  Scopes scopes(busctl.path());
  EXPECT_FALSE(scopes.own_scope(gone_pid(), "terminal", "Korvale terminal"));
  EXPECT_FALSE(scopes.refused());
  EXPECT_FALSE(scopes.own_scope(gone_pid(), "terminal", "Korvale terminal"));
  EXPECT_EQ(busctl.calls().size(), 2u);
}

TEST(UserScope, AScopeStartedForAGoneProcessIsStoppedAgain) {
  FakeBusctl busctl(0);
  Scopes scopes(busctl.path());
  EXPECT_FALSE(scopes.own_scope(gone_pid(), "terminal", "Korvale terminal"));
  const auto calls = busctl.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][6], "StartTransientUnit");
  EXPECT_EQ(calls[1], stop_scope_args(calls[0][8]));
  EXPECT_FALSE(scopes.refused());
}

TEST(UserScope, ABusctlThatDoesNotRunStopsAllLaterTries) {
  TempDir dir;
  Scopes scopes((dir / "no-busctl").string());
  auto child = sleeper();
  EXPECT_FALSE(scopes.own_scope(static_cast<std::uint32_t>(child.pid()), "terminal", "Korvale terminal"));
  EXPECT_TRUE(scopes.refused());
}

}  // namespace
}  // namespace pty::scope

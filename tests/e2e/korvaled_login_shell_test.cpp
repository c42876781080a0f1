// The korvale tool in a user's own login shell, as a new user meets it: a
// terminal of a canvas layer in korvaled, running the account's login shell
// (from the password database, started as a login shell) in a stock home,
// with the login environment captured as at any start. The login shell's
// /etc/profile sets PATH anew; the tool must still be found by its name.
//
// To give the account the shell under test without touching the system,
// korvaled runs in a mount namespace of its own where /etc/passwd is a copy
// with that shell and the test's home. The copy lies in a folder laid over
// all of /etc, not bound over the one file: the kernel drops a mount on a
// file as soon as the system's own file is replaced by a rename, as useradd
// and userdel do, and other tests add users while this one runs.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvaled/testing/test_client.h"
#include "platform/sys/process.h"
#include "test_support/other_user.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace terminal = host_wire::terminal;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

constexpr const char* kUnshare = "/usr/bin/unshare";
// Runs the rest of its arguments with the folder $1 laid over /etc: its
// files hide the system's, the others show through.
constexpr const char* kOverlayEtc =
    R"(mount -t overlay korvale-etc -o "lowerdir=$1:/etc" /etc && shift && exec "$@")";

// /etc/passwd with this user's home and login shell replaced.
std::string passwd_with(const fs::path& home, const std::string& shell) {
  std::ifstream in("/etc/passwd");
  std::ostringstream out;
  const std::string uid = std::to_string(::geteuid());
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() == 7 && fields[2] == uid)
      line = fields[0] + ":x:" + uid + ":" + fields[3] + ":" + fields[4] + ":" + home.string() + ":" + shell;
    out << line << "\n";
  }
  return out.str();
}

// The launcher that runs korvaled with `etc` laid over /etc.
std::vector<std::string> over_etc(const fs::path& etc) {
  return {kUnshare, "--mount", "--", "/bin/sh", "-c", kOverlayEtc, "sh", etc.string()};
}

// Whether this process may make a mount namespace and lay `etc` over /etc
// in it.
bool can_overlay_etc(const fs::path& etc) {
  if (::geteuid() != 0 || !fs::exists(kUnshare)) return false;
  // The folder is named in a mount option list, where ':' and ',' part it.
  if (etc.string().find_first_of(":,") != std::string::npos) return false;
  std::vector<std::string> launcher = over_etc(etc);
  sys::Command probe;
  probe.program = launcher.front();
  probe.args.assign(launcher.begin() + 1, launcher.end());
  probe.args.push_back("/bin/true");
  probe.stdout_mode = sys::OutputMode::Null;
  probe.stderr_mode = sys::OutputMode::Null;
  auto ran = sys::run(probe);
  return ran && ran->status.code == 0;
}

hw::bridge::Topology wired_topology() {
  hw::bridge::Topology topology;
  topology.layer = {"w", "c", "base"};
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "codex", false, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer}};
  topology.revision = 1;
  return topology;
}

class LoginShell : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(etc_);
    if (!can_overlay_etc(etc_)) {
      GTEST_SKIP() << "needs root and a mount namespace to give the account another login shell";
    }
    test_support::stock_home(home_);
    // ~/.profile of a stock home puts ~/bin on PATH when it exists: a sign
    // that the user's own file ran.
    fs::create_directories(home_ / "bin");
  }

  // Starts korvaled with `shell` as the account's login shell and opens a
  // login-shell terminal of node A.
  void start(const std::string& shell) {
    start_service(shell);
    if (!HasFatalFailure()) open_terminal();
  }

  void start_service(const std::string& shell) {
    test_support::write_file(etc_ / "passwd", passwd_with(home_, shell));
    ServiceOptions options;
    options.launcher = over_etc(etc_);
    options.env = {{"HOME", home_.string()}, {"SHELL", shell}};
    options.env_remove = {"KORVALE_NO_LOGIN_ENV", "KORVALE_SHELL", "ENV", "ZDOTDIR", "BASH_ENV"};
    auto started = ServiceProcess::start(temp_ / "state", options);
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
    ASSERT_TRUE(desk_->bridge_sync(wired_topology()));
  }

  void open_terminal() {
    terminal::op::Create create;
    create.peer_id = "w:c:1";
    create.program = terminal::program::LoginShell{};
    create.columns = 300;
    create.rows = 50;
    id_ = desk_->open_attached(std::move(create));
    ASSERT_NE(id_, 0u);
  }

  void type(std::string_view text) {
    auto written = desk_->terminal(terminal::op::Input{id_, hw::Bytes(text), 0, false});
    ASSERT_TRUE(written && std::holds_alternative<terminal::result::Written>(*written));
  }

  // What the shell printed after running `line`, up to the end marker.
  std::string run(const std::string& line) {
    const std::string marker = "END-" + std::to_string(++runs_);
    // Split in the typed text, so only the output holds the marker.
    type(line + "; echo \"END\"\"-" + std::to_string(runs_) + "\"\r");
    if (!desk_->wait_output(id_, marker, 60s)) ADD_FAILURE() << "no " << marker << " in:\n" << desk_->output(id_);
    return desk_->output(id_);
  }

  // The tool beside korvaled is found by its name and answers with the
  // peers of node A.
  void expect_the_tool_answers() {
    const std::string tool = (fs::path(KORVALED_PROGRAM).parent_path() / "korvale").string();
    const std::string out = run("command -v korvale; korvale peers");
    EXPECT_NE(out.find(tool + "\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("display_name":"B")"), std::string::npos) << out;
  }

  test_support::TempDir temp_;
  const fs::path home_ = temp_ / "home";
  const fs::path etc_ = temp_ / "etc";
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
  std::uint64_t id_ = 0;
  int runs_ = 0;
};

TEST_F(LoginShell, BashFindsTheToolAfterTheProfileSetsPath) {
  start("/bin/bash");
  expect_the_tool_answers();
  // The user's own start-up files still ran: ~/.profile, and through it
  // ~/.bashrc, which sets the stock prompt's ls colours alias.
  const std::string out = run(R"(echo "path=$PATH"; alias ls)");
  EXPECT_NE(out.find((home_ / "bin").string() + ":"), std::string::npos) << out;
  EXPECT_NE(out.find("alias ls='ls --color=auto'"), std::string::npos) << out;
}

TEST_F(LoginShell, ShFindsTheToolAfterTheProfileSetsPathAndStaysALoginShell) {
  start("/bin/sh");
  expect_the_tool_answers();
  const std::string out = run(R"(echo "path=$PATH zero=$0 env=${ENV-unset}")");
  EXPECT_NE(out.find((home_ / "bin").string() + ":"), std::string::npos) << out;
  EXPECT_NE(out.find("zero=-sh env=unset"), std::string::npos) << out;
}

// useradd writes a new password file and renames it over the system's
// while the service runs: the service still reads the account's entry of
// its own namespace, so the terminal runs that shell in that home.
TEST_F(LoginShell, ShStaysTheAccountsShellAfterAUserIsAddedToTheSystem) {
  start_service("/bin/sh");
  ASSERT_FALSE(HasFatalFailure());
  std::string why;
  const auto added = test_support::OtherUser::make(&why);
  if (!added) GTEST_SKIP() << why;
  open_terminal();
  const std::string out = run(R"(echo "zero=$0 pwd=$PWD")");
  EXPECT_NE(out.find("zero=-sh pwd=" + home_.string() + "\r\n"), std::string::npos) << out;
}

TEST_F(LoginShell, ZshFindsTheToolAfterAProfileThatSetsPathAndStaysALoginShell) {
  if (!fs::exists("/bin/zsh")) GTEST_SKIP() << "zsh is not installed";
  // Debian's zsh reads no /etc/profile; many users have their .zprofile
  // read it, which sets PATH anew as in a login sh.
  test_support::write_file(home_ / ".zprofile", "emulate sh -c '. /etc/profile'\n");
  test_support::write_file(home_ / ".zshrc", "RC_READ=yes\n");
  start("/bin/zsh");
  expect_the_tool_answers();
  const std::string out = run(R"(echo "rc=$RC_READ zero=$0 zdotdir=${ZDOTDIR-unset}")");
  EXPECT_NE(out.find("rc=yes zero=-zsh zdotdir=unset"), std::string::npos) << out;
}

}  // namespace

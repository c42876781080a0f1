/*
 * Drives bridge_plan against a made-up computer inside a temporary folder and checks two results
 * each time: the plan, and the launch notice passed in and out. The fixture starts with everything
 * in favour of the bridge, and the table tests spoil one thing, call plan() and put the computer
 * back before the next case. Endings without a plan come in three kinds, which the tests keep
 * apart: the earlier notice is cleared, it is replaced by a reason, or it is left as it was. The
 * last test also reads the log, where such a quiet ending leaves its only trace.
 */
#include "korvale-desktop/crew/launch/codex_bridge/bridge_plan.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "bridge_net/endpoint_name.h"
#include "diag/logging.h"
#include "host_client/endpoint.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/manifests/manifests.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch {
namespace {

namespace fs = std::filesystem;
using agents::launch::CodexHome;
using test_support::TempDir;
using test_support::write_file;

// Stands in for bwrap's help text. Both options have to be in it: a script that prints only
// --as-pid-1 gives no plan in the cases below.
constexpr const char* kHelp =
    "#!/bin/sh\necho 'usage: bwrap [OPTION...] [--] COMMAND'\necho '  --as-pid-1'\n"
    "echo '  --perms OCTAL'\n";
constexpr const char* kAddress = "127.0.0.2:40123";

// The mode is set after the write because a file from write_file alone can't be run. chmod also
// ignores the umask, so the bits are exactly 0755.
void write_program(const fs::path& path, const std::string& script) {
  write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

// The service's socket, and so the bridges', in `sockets`, apart from the
// data folder.
void write_endpoint(const fs::path& run, std::optional<std::string> bridge_tcp, const fs::path& sockets) {
  // Only the endpoint file is written here. The socket it names and the folder around that socket
  // are not created, so a test that needs them on disk makes them itself.
  host_client::endpoint::EndpointInfo info;
  // The plan finds the folder of the bridge sockets through this address, which is why a test can
  // move the sockets by writing another endpoint file.
  info.address = "unix:" + (sockets / "korvaled.sock").string();
  info.pid = 1;
  info.version = "1.0.0";
  info.bridge_tcp = std::move(bridge_tcp);
  write_file(run / host_client::endpoint::kEndpointFile, host_client::endpoint::encode(info));
}

// A computer on which everything lets the bridge in: a bwrap that answers
// on the login search path, user namespaces on, a supported Codex, no
// managed or widening configuration, and a host service that names its
// bridge address. Each case spoils one thing.
class BridgePlanTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, so the folders and the lookup can be filled in
  // here from paths that already exist as values.
  BridgePlanTest() {
    write_file(temp / "proc/user/max_user_namespaces", "63000\n");
    write_program(temp / "login-bin/bwrap", kHelp);
    fs::create_directories(temp / "etc-codex");
    fs::create_directories(temp / "codex-home");
    fs::create_directories(project);
    write_endpoint(temp / "state/run", kAddress, sockets);
    // The process's own PATH leads nowhere, so a program can be found only along the lookup path
    // set on the next line.
    lookup.set_process_environment({"/nonexistent", std::nullopt});
    lookup.set_lookup(std::nullopt, (temp / "login-bin").string(), nullptr);
    lookup.store_version("codex", "codex-cli 0.174.0");
    document.workspace = {"ws-1", "ws", project.string()};
  }

  // Builds a fresh input from the members as they are now, so a case changes a member or a file
  // and simply calls again. The notice is handed over by reference and keeps what the call left in
  // it, which is why the loops below reset it.
  std::optional<BridgePlan> plan() {
    const auto* manifest = manifests::find(manifests, "codex");
    // Designated initializers must follow the order of the fields in BridgePlanInput. The two
    // system folders point into the temporary one, so the settings of the machine running the
    // tests don't decide a result; main_root keeps its default.
    return bridge_plan(BridgePlanInput{.manifest = *manifest,
                                       .programs = lookup,
                                       .remote = remote,
                                       .in_container = in_container,
                                       .user_config = user_config,
                                       .document = document,
                                       .codex_home = codex_home,
                                       .codex_home_folder = codex_home_folder,
                                       .parts = parts,
                                       .state_root = state_root,
                                       .etc_codex = temp / "etc-codex",
                                       .proc_sys = temp / "proc"},
                       notice);
  }

  // Has to stay the first member: the paths below are built from it, and members are initialized
  // in the order they are declared.
  TempDir temp;
  ProgramLookup lookup;
  fs::path project = temp / "project";
  fs::path sockets = temp / "sockets";
  manifests::Manifests manifests = manifests::built_in();
  bool remote = false;
  bool in_container = false;
  std::string user_config;
  model::workspace::WorkspaceDocument document;
  // The same folder is given twice, here as the checked home and below as text. Cases spoil them
  // separately and expect different notices.
  CodexHome codex_home{CodexHome::Explicit{temp / "codex-home"}};
  std::optional<std::string> codex_home_folder = (temp / "codex-home").string();
  BridgeParts parts{"ws-1", "main", "base"};
  std::optional<fs::path> state_root = temp / "state";
  // Set by an earlier step of the launch: a plan that ends leaves it.
  std::optional<LaunchNotice> notice = LaunchNotice{LaunchNotice::Kind::OpenListeners, "earlier"};
};

// Equals the notice the fixture starts with, so comparing against it shows that a call left the
// notice alone.
const LaunchNotice kEarlier{LaunchNotice::Kind::OpenListeners, "earlier"};

// The prefix is a string_view, which has no + with a string, so it is copied into one first.
LaunchNotice withheld(const std::string& why) {
  return {LaunchNotice::Kind::BridgeWithheld, std::string(kWithheld) + why};
}

// The socket lies in the folder of the service's own socket, the token in the run folder under the
// state root. The sockets folder doesn't exist in this test, so a plan doesn't need the bridge
// socket to be there yet.
TEST_F(BridgePlanTest, EverythingClearGivesTheLayersSocketTheTokenAndTheAddress) {
  const auto got = plan();
  ASSERT_TRUE(got);
  const fs::path run = temp / "state/run";
  EXPECT_EQ(got->socket, (sockets / bridge_net::endpoint_name("ws-1", "main", "base")).string());
  EXPECT_EQ(got->token, (run / "korvaled.token").string());
  EXPECT_EQ(got->address, kAddress);
  EXPECT_EQ(notice, kEarlier);
}

// Together with the 0.178.0 case below this pins the upper end of the supported range: 0.177.3 is
// still inside, 0.178.0 is not.
TEST_F(BridgePlanTest, TheCurrentCodexReleaseIsLetIn) {
  lookup.store_version("codex", "codex-cli 0.177.3");
  const auto got = plan();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->address, kAddress);
  EXPECT_EQ(notice, kEarlier);
}

// The notice starts out set, so an empty one afterwards proves that the call cleared it and didn't
// merely add nothing.
TEST_F(BridgePlanTest, WhereTheArgumentsCannotApplyTheNoticeIsClearedWithoutAPlan) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"remote", [&] { remote = true; }},
      {"in the container sandbox", [&] { in_container = true; }},
      {"no version known", [&] { lookup.store_version("codex", std::nullopt); }},
      {"a version past the range", [&] { lookup.store_version("codex", "codex-cli 0.178.0"); }},
      {"user namespaces off", [&] { write_file(temp / "proc/user/max_user_namespaces", "0\n"); }},
      {"user namespaces restricted",
       [&] { write_file(temp / "proc/kernel/apparmor_restrict_unprivileged_userns", "1\n"); }},
      {"a bwrap inside the project only",
       [&] {
         // This bwrap would pass the help check, and the other folder on the path doesn't exist.
         // No plan therefore means that a program inside the project doesn't count.
         write_program(project / "bin/bwrap", kHelp);
         lookup.set_lookup(std::nullopt, (project / "bin").string() + ":" + (temp / "empty").string(), nullptr);
       }},
      {"a bwrap without --perms",
       [&] { write_program(temp / "login-bin/bwrap", "#!/bin/sh\necho 'usage: --as-pid-1'\n"); }},
      {"a bwrap that hangs",
       [&] { write_program(temp / "login-bin/bwrap", "#!/bin/sh\necho '--as-pid-1 --perms'\nexec sleep 60\n"); }},
      {"no lookup path: the process's PATH is not searched for bwrap",
       [&] {
         // The good bwrap is now reachable only along the process's own PATH, so a plan here would
         // mean that the search had fallen back to it.
         lookup.set_process_environment({(temp / "login-bin").string(), std::nullopt});
         lookup.set_lookup(std::nullopt, std::nullopt, nullptr);
       }},
  };
  for (const auto& [name, spoil] : cases) {
    spoil();
    EXPECT_EQ(plan(), std::nullopt) << name;
    EXPECT_EQ(notice, std::nullopt) << name;
    // Put the computer back for the next case.
    remote = in_container = false;
    // Without this the next case would begin with the notice already empty and would pass even if
    // the call cleared nothing.
    notice = kEarlier;
    lookup.store_version("codex", "codex-cli 0.174.0");
    // The whole folder goes, not just the one file: the AppArmor setting written by a case would
    // otherwise keep user namespaces restricted for every case after it.
    fs::remove_all(temp / "proc");
    write_file(temp / "proc/user/max_user_namespaces", "63000\n");
    // Also undoes the cases that overwrote the script. The copy in the project's bin folder stays
    // behind but is off the lookup path again.
    write_program(temp / "login-bin/bwrap", kHelp);
    lookup.set_process_environment({"/nonexistent", std::nullopt});
    lookup.set_lookup(std::nullopt, (temp / "login-bin").string(), nullptr);
  }
}

// Each place is first shown to give no plan without its bwrap, then a plan with it, so no earlier
// place can be the one that answers.
TEST_F(BridgePlanTest, CodexsOwnBwrapCountsWhenNoSystemOneAnswers) {
  fs::remove(temp / "login-bin/bwrap");
  EXPECT_EQ(plan(), std::nullopt);

  // Beside the program found on the search path, through a link to it.
  write_program(temp / "install/bin/codex", "#!/bin/sh\n");
  // An empty file can't print any help, yet the plan is given: a bwrap that comes with Codex
  // counts by being there, unlike one from the search path.
  write_file(temp / "install/codex-resources/bwrap", "");
  fs::create_symlink(temp / "install/bin/codex", temp / "login-bin/codex");
  EXPECT_TRUE(plan());
  // The install folder stays; only the link goes. That the plan goes with it shows that this bwrap
  // is reached through the program on the search path.
  fs::remove(temp / "login-bin/codex");
  EXPECT_EQ(plan(), std::nullopt);

  // An npm install: the program found is the package's script, and the
  // bwrap lies in the platform package beside it, inside it, or in the
  // package's own vendor folder.
  const fs::path modules = temp / "npm/node_modules";
  const fs::path script = modules / "@openai/codex/bin/codex.js";
  write_program(script, "#!/usr/bin/env node\n");
  fs::create_symlink(script, temp / "login-bin/codex");
  // The link now leads to the script, and the bwrap of the earlier install is not reachable from
  // there.
  EXPECT_EQ(plan(), std::nullopt) << "no bwrap in the install yet";
#if defined(__aarch64__)
  // The package and folder names depend on the processor the test is built for, so the expected
  // layout has to follow it.
  const std::string platform = "codex-linux-arm64/vendor/aarch64-unknown-linux-musl";
#else
  const std::string platform = "codex-linux-x64/vendor/x86_64-unknown-linux-musl";
#endif
  // The last place has no platform package around it, so only the final folder name is used: from
  // codex-linux-x64/vendor/x86_64-unknown-linux-musl that is x86_64-unknown-linux-musl.
  for (const fs::path& bwrap :
       {modules / "@openai" / platform / "codex-resources/bwrap",
        modules / "@openai/codex/node_modules/@openai" / platform / "codex-resources/bwrap",
        modules / "@openai/codex/vendor" / fs::path(platform).filename() / "codex-resources/bwrap"}) {
    write_file(bwrap, "");
    EXPECT_TRUE(plan()) << bwrap;
    // Removed again so that the next place has to answer by itself.
    fs::remove(bwrap);
  }
  // With no codex on the search path, only the Codex home is left to supply a bwrap.
  fs::remove(temp / "login-bin/codex");

  // In a release of the Codex home.
  write_file(temp / "codex-home/packages/standalone/releases/0.174.0/codex-resources/bwrap", "");
  EXPECT_TRUE(plan());
}

// These endings replace the earlier notice with the fixed prefix and a reason. The whole text is
// compared, so a change of wording in the plan has to be made here too.
TEST_F(BridgePlanTest, WhatStandsInTheWayIsTheNotice) {
  const fs::path project_config = project / ".codex/config.toml";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    LaunchNotice notice;
  };
  const std::vector<Case> cases = {
      {"managed project root markers",
       [&] { write_file(temp / "etc-codex/requirements.toml", "project_root_markers = [\".git\"]\n"); },
       withheld("Codex's managed settings move its project root (project_root_markers)")},
      {"a managed network limit",
       [&] { write_file(temp / "etc-codex/managed_config.toml", "sandbox_mode = \"read-only\"\n"); },
       withheld("Codex's managed requirements limit its network (sandbox_mode)")},
      {"unparsable managed requirements", [&] { write_file(temp / "etc-codex/requirements.toml", "= =\n"); },
       withheld("Korvale can't check Codex's managed requirements.")},
      {"no Codex home known: cloud requirements may apply", [&] { codex_home_folder.reset(); },
       withheld("Korvale can't check Codex's managed requirements.")},
      {"an unverified Codex home", [&] { codex_home = CodexHome{CodexHome::Unverified{}}; },
       withheld("Korvale can't check Codex's settings.")},
      {"no project folder", [&] { document.workspace.project_root = (temp / "gone").string(); },
       withheld("Korvale can't check Codex's settings.")},
      {"a project layer that widens", [&] { write_file(project_config, "[features]\nnetwork_proxy = true\n"); },
       withheld(project_config.string() + " sets features.network_proxy, which would widen its sandbox")},
      {"an unreadable project layer", [&] { write_file(project_config, "[features\n"); },
       withheld("Korvale can't check " + project_config.string() + ".")},
      {"the user's own widening with a managed limit",
       [&] {
         // This setting alone ends the plan quietly, as the next test shows. Combined with a
         // managed limit the managed reason becomes the notice, and an empty list of markers is
         // enough for that.
         user_config = "[features]\nnetwork_proxy = true\n";
         write_file(temp / "etc-codex/requirements.toml", "project_root_markers = []\n");
       },
       withheld("Codex's managed settings move its project root (project_root_markers)")},
  };
  for (const Case& c : cases) {
    c.spoil();
    EXPECT_EQ(plan(), std::nullopt) << c.name;
    EXPECT_EQ(notice, c.notice) << c.name;
    // Cases write differently named files here, so the folder is emptied as a whole and made again
    // as the fixture had it.
    fs::remove_all(temp / "etc-codex");
    fs::create_directories(temp / "etc-codex");
    fs::remove_all(project / ".codex");
    codex_home_folder = (temp / "codex-home").string();
    codex_home = CodexHome{CodexHome::Explicit{temp / "codex-home"}};
    document.workspace.project_root = project.string();
    user_config.clear();
    // Neighbouring cases expect the same text, such as the two about managed requirements. A
    // notice left over from the first would let the second pass without being written.
    notice = kEarlier;
  }
}

// No plan, but the earlier notice must survive: an implementation that cleared it on every ending
// without a plan would fail here.
TEST_F(BridgePlanTest, EndsQuietlyWithoutRuntimeFilesOrWhenOnlyTheUsersConfigurationObjects) {
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"the user's configuration widens", [&] { user_config = "[features]\nnetwork_proxy = true\n"; }},
      {"no state root", [&] { state_root.reset(); }},
      {"no endpoint file", [&] { fs::remove(temp / "state/run" / host_client::endpoint::kEndpointFile); }},
      {"an older host service without bridge_tcp", [&] { write_endpoint(temp / "state/run", std::nullopt, sockets); }},
  };
  for (const auto& [name, spoil] : cases) {
    spoil();
    EXPECT_EQ(plan(), std::nullopt) << name;
    EXPECT_EQ(notice, kEarlier) << name;
    user_config.clear();
    state_root = temp / "state";
    // Restores both the deleted file and the one written without a bridge address.
    write_endpoint(temp / "state/run", kAddress, sockets);
  }
}

TEST_F(BridgePlanTest, ASocketPathThatIsALinkOrNotUtf8IsOnlyLogged) {
  // Logging has to be set up before the first call to plan(), since the messages are the only
  // thing that tells these two endings apart.
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  const fs::path socket = sockets / bridge_net::endpoint_name("ws-1", "main", "base");
  fs::create_directories(sockets);
  // The target doesn't exist, so the check has to look at the link itself; following it would find
  // nothing.
  fs::create_symlink(temp / "elsewhere.sock", socket);
  EXPECT_EQ(plan(), std::nullopt);
  EXPECT_EQ(notice, kEarlier);

  // The sockets live apart from the data folder: it is their folder's name.
  state_root = temp / "state-\xff";
  // The byte 0xFF never occurs in UTF-8. The new folder holds no link, so the second ending can't
  // come from the first reason again.
  write_endpoint(*state_root / "run", kAddress, temp / "sockets-\xff");
  EXPECT_EQ(plan(), std::nullopt);
  EXPECT_EQ(notice, kEarlier);

  // Messages may still be waiting to be written, so they are flushed before the files are read.
  diag::flush();
  std::string log;
  for (const auto& name : test_support::names_in(temp / "logs")) log += test_support::read_text(temp / "logs" / name);
  EXPECT_NE(log.find("the bridge socket is a symbolic link: Codex's sandbox isn't let in to it"), std::string::npos)
      << log;
  EXPECT_NE(log.find("the bridge socket's path is not UTF-8: Codex's sandbox can't be let in to it"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace korvale_desktop::crew::launch

/*
 * Runs the version probe and the skills refresh on temporary folders, with short shell scripts in
 * place of the agent programs. The version tests call probe_versions directly or through
 * start_version_probe and then read the answers back from the ProgramLookup. Where a thread does
 * the work, the test joins its ThreadSet before checking, because the results are written on that
 * thread. Tests that check log lines point logging at their own temporary folder first.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli_reference/texts.h"
#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/crew/launch/installed/installed.h"
#include "korvale-desktop/crew/launch/startup_threads/skills_thread.h"
#include "korvale-desktop/crew/launch/startup_threads/versions_thread.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::launch {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// The probe runs these files as programs, so they need the execute permission that chmod adds
// after the write.
void write_program(const fs::path& path, const std::string& script) {
  test_support::write_file(path, script);
  ::chmod(path.c_str(), 0755);
}

using diag::testing::logged;

TEST(AgentVersions, ProbesTheHookVersionedProgramsInOrderAndRecordsAHangAsNone) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  // Each script appends its name and arguments here, which makes both the order of the probes and
  // the arguments they were given visible.
  const fs::path calls = temp / "calls";
  write_program(temp / "bin/claude",
                "#!/bin/sh\necho claude \"$@\" >> '" + calls.string() + "'\necho '2.1.70 (Claude Code)'\n");
  // With exec, sleep takes the shell's place, so the probed process itself is the one that hangs.
  // It would last 60 seconds against the limit of 500 milliseconds passed below.
  write_program(temp / "bin/codex", "#!/bin/sh\necho codex \"$@\" >> '" + calls.string() + "'\nexec sleep 60\n");
  ProgramLookup lookup;
  // This PATH leads nowhere, so the scripts can be found only through the folder given to
  // set_lookup.
  lookup.set_process_environment({"/nonexistent", std::nullopt});
  lookup.set_lookup(std::nullopt, (temp / "bin").string(), nullptr);

  const auto programs = versioned_programs(manifests::built_in());
  EXPECT_EQ(programs, (std::vector<std::string>{"claude", "codex"}));
  probe_versions(lookup, programs, std::chrono::milliseconds(500));

  EXPECT_EQ(test_support::read_text(calls), "claude --version\ncodex --version\n");
  EXPECT_EQ(lookup.installed_version("claude"), "2.1.70 (Claude Code)");
  // A program that hangs is recorded without a version, and installed_from then says no even for a
  // version as low as 0.1.
  EXPECT_EQ(lookup.installed_version("codex"), std::nullopt);
  // The version is taken out of the whole line "2.1.70 (Claude Code)" and compared with 2.1.63.
  EXPECT_TRUE(lookup.installed_from("claude", "2.1.63"));
  EXPECT_FALSE(lookup.installed_from("codex", "0.1"));
  const std::string log = logged(temp / "logs");
  EXPECT_NE(log.find("agent version program=claude version=\"2.1.70 (Claude Code)\""), std::string::npos) << log;
  EXPECT_NE(log.find("agent version program=codex version=unknown"), std::string::npos) << log;
}

TEST(AgentVersions, AProgramNotInstalledIsUnknownAndNoManifestsProbeNothing) {
  TempDir temp;
  ProgramLookup lookup;
  // The bin folder is never created in this test, so "claude" cannot be found.
  lookup.set_process_environment({(temp / "bin").string(), std::nullopt});
  lookup.set_lookup(std::nullopt, std::nullopt, nullptr);
  // Puts an answer in place first, so that the check below shows the probe clearing it and not
  // merely finding nothing stored.
  lookup.store_version("claude", "2.1.70");
  probe_versions(lookup, {"claude"}, std::chrono::milliseconds(500));
  EXPECT_EQ(lookup.installed_version("claude"), std::nullopt) << "the earlier entry is replaced";
  EXPECT_FALSE(lookup.installed_from("claude", "1.0"));
  // The list is present but empty, a different case from a null one, which versioned_programs
  // handles by itself.
  EXPECT_TRUE(versioned_programs(std::make_shared<const std::vector<agents::manifest::Manifest>>()).empty());
}

// A desktop started from a menu: its own PATH has no agent program, the
// login shell's does. The start-up probe finds nothing; a launch made then
// waits for the look along the login PATH (which comes a moment later), and
// goes with the version found there; a program found on neither path is
// settled as not installed once that look ended.
TEST(AgentVersions, ALaunchWaitsForTheLoginPathsVersionsWhenTheDesktopsOwnPathHasNone) {
  TempDir temp;
  write_program(temp / "login/codex", "#!/bin/sh\necho 'codex-cli 0.177.3'\n");
  fs::create_directories(temp / "own");
  auto lookup = std::make_shared<ProgramLookup>(ProcessEnvironment{(temp / "own").string(), std::nullopt});
  sys::ThreadSet threads;
  start_version_probe(lookup, manifests::built_in(), threads);
  threads.join();
  EXPECT_EQ(lookup->installed_version("codex"), std::nullopt);
  EXPECT_FALSE(lookup->version_settled("codex")) << "\"unknown\" along the desktop's own PATH settles nothing";

  // The recheck of installed agents, as the canvas runs it.
  lookup->versions_probe_started();
  // Called after versions_probe_started, so the new path comes into force with a probe already
  // counted. A launch made in between finds the version unsettled and waits.
  lookup->set_lookup((temp / "login").string(), (temp / "login").string(), nullptr);
  EXPECT_FALSE(lookup->version_settled("codex"));
  probe_versions(*lookup, versioned_programs(manifests::built_in()), std::chrono::seconds(10));
  lookup->versions_probe_ended();
  EXPECT_TRUE(lookup->version_settled("codex"));
  EXPECT_EQ(lookup->installed_version("codex"), "codex-cli 0.177.3");
  // Parts are compared as numbers: 0.177.3 is at least 0.162 because 177 is more than 162.
  EXPECT_TRUE(lookup->installed_from("codex", "0.162"));
  EXPECT_TRUE(lookup->version_settled("claude")) << "on neither path: not installed";
  EXPECT_EQ(lookup->installed_version("claude"), std::nullopt);

  // A later look along the same path finds the same files: settled at once.
  lookup->versions_probe_started();
  // The path is the same, yet a new look makes the earlier answer unsettled until it is confirmed.
  lookup->set_lookup((temp / "login").string(), (temp / "login").string(), nullptr);
  EXPECT_FALSE(lookup->version_settled("codex"));
  probe_versions(*lookup, versioned_programs(manifests::built_in()), std::chrono::seconds(10));
  // Checked before versions_probe_ended on purpose. The file's fingerprint equals the stored one,
  // so probe_versions keeps the answer without running the script, and that alone settles it.
  EXPECT_TRUE(lookup->version_settled("codex")) << "the same file answers for the new look";
  lookup->versions_probe_ended();
}

TEST(AgentVersions, TheThreadStartUpStartsStoresWhatItFound) {
  TempDir temp;
  write_program(temp / "bin/claude", "#!/bin/sh\necho '2.1.63 (Claude Code)'\n");
  write_program(temp / "bin/codex", "#!/bin/sh\necho 'codex-cli 0.174.1'\n");
  auto lookup = std::make_shared<ProgramLookup>(ProcessEnvironment{(temp / "bin").string(), std::nullopt});
  sys::ThreadSet threads;
  start_version_probe(lookup, manifests::built_in(), threads);
  // Its owner's join waits for the probe.
  threads.join();
  EXPECT_EQ(lookup->installed_version("claude"), "2.1.63 (Claude Code)");
  EXPECT_EQ(lookup->installed_version("codex"), "codex-cli 0.174.1");
}

TEST(SkillsThread, TheThreadStartUpStartsWritesTheSkill) {
  TempDir temp;
  // The skill goes only to agents that are set up, so .codex has to exist before the thread
  // starts.
  fs::create_directories(temp / "home/.codex");
  sys::ThreadSet threads;
  start_skills_refresh("0", (temp / "home").string(), threads);
  threads.join();
  const fs::path skill = temp / "home/.codex/skills/korvale/SKILL.md";
  EXPECT_EQ(test_support::read_text(skill), cli_reference::skill());
}

TEST(SkillsThread, StartsUnlessOptedOutOrWithoutAHome) {
  struct Case {
    std::optional<std::string> no_skills;
    std::optional<std::string> home;
    bool starts;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "/home/u", true},
      {"", "/home/u", true},
      {"0", "/home/u", true},
      {"1", "/home/u", false},
      {"yes", "/home/u", false},
      {"00", "/home/u", false},
      {std::nullopt, std::nullopt, false},
      {std::nullopt, "", false},
  };
  // The path is compared only where one is returned, as the refused cases include an unset home
  // that must not be dereferenced.
  for (const Case& c : cases) {
    const auto home = skills_home(c.no_skills, c.home);
    EXPECT_EQ(home.has_value(), c.starts) << c.no_skills.value_or("(unset)") << " " << c.home.value_or("(unset)");
    if (home) {
      EXPECT_EQ(*home, fs::path(*c.home));
    }
  }
}

TEST(SkillsThread, WritesTheToolsSkillAndLogsEachFolder) {
  TempDir temp;
  diag::init_logging_with_files("info", {}, temp / "logs", "test");
  const fs::path home = temp / "home";
  fs::create_directories(home / ".claude");
  fs::create_directories(home / ".agents");
  // A plain file stands where a folder is needed, so writing below it fails. The .claude folder
  // must still get its copy.
  test_support::write_file(home / ".agents/skills", "a file where the skills folder goes");

  refresh_skills(home);

  EXPECT_EQ(test_support::read_text(home / ".claude/skills/korvale/SKILL.md"), cli_reference::skill());
  EXPECT_FALSE(fs::exists(home / ".codex")) << "an agent that is not set up gets nothing";
  const std::string log = logged(temp / "logs");
  EXPECT_NE(log.find("korvale skill installed dir=" + (home / ".claude/skills").string()), std::string::npos) << log;
  // The match ends at "error=", since the wording after it comes from the system.
  EXPECT_NE(log.find("korvale skill not installed dir=" + (home / ".agents/skills").string() + " error="),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace korvale_desktop::crew::launch

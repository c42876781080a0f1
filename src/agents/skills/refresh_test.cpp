/*
 * Runs the refresh and the single-agent install against a home folder inside a temporary directory
 * and checks both the reported result and what is on disk afterwards. The cases cover outdated
 * copies, folders that cannot hold a skill, links at the agent folder and links below it. The
 * fixture supplies the home path and one skill text, so a test only has to lay out the folders it
 * needs.
 */
#include "agents/skills/refresh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support/test_support.h"

namespace agents::skills {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

constexpr std::string_view kSkill = "---\nname: korvale\n---\n# Working on a Korvale canvas\n";

// `home` is only a path here; each test creates it as part of the layout it wants, since a missing
// agent folder is itself a case.
struct Skills : ::testing::Test {
  test_support::TempDir dir;
  fs::path home = dir / "home";
  SkillsRefresh run() { return refresh(home, kSkill); }
  fs::path skill(std::string_view agent) { return home / agent / "skills" / "korvale" / "SKILL.md"; }
};

TEST_F(Skills, WritesOnlyForAgentsThatAreSetUpAndOnlyWhenOutdated) {
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".agents");
  SkillsRefresh first = run();
  // The order is that of kAgentFolders, where .codex comes before .agents, not the order of
  // creation.
  EXPECT_EQ(first.written, (std::vector<fs::path>{home / ".codex/skills", home / ".agents/skills"}));
  EXPECT_TRUE(first.failed.empty());
  EXPECT_EQ(read_file(skill(".codex")), std::string(kSkill));
  EXPECT_FALSE(fs::exists(home / ".claude"));

  // Nothing changed since the first run, so neither list may have an entry: a current copy is
  // skipped without being reported.
  SkillsRefresh second = run();
  EXPECT_TRUE(second.written.empty());
  EXPECT_TRUE(second.failed.empty());

  // One byte off, not UTF-8 or empty: replaced whole, with what the user added beside it.
  std::string off(kSkill);
  // The length stays the same, so the size check passes and only the byte comparison can find the
  // difference.
  off.back() = '!';
  write_file(skill(".codex"), off);
  write_file(skill(".codex").parent_path() / "extra.txt", "x");
  write_file(skill(".agents"), "\xff\xfe");
  EXPECT_EQ(run().written, (std::vector<fs::path>{home / ".codex/skills", home / ".agents/skills"}));
  write_file(skill(".agents"), "");
  // Only .agents is listed, because the run before had already made the .codex copy current.
  EXPECT_EQ(run().written, std::vector<fs::path>{home / ".agents/skills"});
  EXPECT_EQ(read_file(skill(".agents")), std::string(kSkill));
  EXPECT_EQ(read_file(skill(".codex")), std::string(kSkill));
  // The extra file goes because the folder is replaced, not just SKILL.md.
  EXPECT_FALSE(fs::exists(skill(".codex").parent_path() / "extra.txt"));
  // A single name also shows that the staging folder was renamed and not left beside the skill.
  EXPECT_EQ(test_support::names_in(home / ".codex/skills"), std::vector<std::string>{"korvale"});
}

// The launch of one agent's program: its folder made when the program has
// never run, the skill written once, a current one left alone, a folder
// that cannot hold it a failure.
TEST_F(Skills, InstallWritesTheOneAgentsSkillEvenBeforeItsFolderExists) {
  const fs::path config = home / ".claude";
  ASSERT_FALSE(fs::exists(config));
  auto first = install(config, kSkill);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_TRUE(*first);
  EXPECT_EQ(read_file(skill(".claude")), std::string(kSkill));
  auto again = install(config, kSkill);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "current: left alone";
  EXPECT_FALSE(fs::exists(home / ".codex")) << "no other agent's folder";

  // With a plain file named "skills", mkdirat reports EEXIST, which is accepted, and opening it as
  // a folder then fails.
  write_file(home / ".codex" / "skills", "a plain file");
  EXPECT_FALSE(install(home / ".codex", kSkill));
  // Here the failure comes earlier: create_directories cannot make a folder below a plain file.
  write_file(dir / "not-a-folder", "x");
  EXPECT_FALSE(install(dir / "not-a-folder" / "config", kSkill));
}

// The linked .claude comes before the broken .config/opencode in the table; one is written through
// its link while the other is reported as failed.
TEST_F(Skills, AgentFolderMayBeALinkAndAFailureStopsOnlyItsFolder) {
  fs::create_directories(dir / "dotfiles" / "claude");
  fs::create_directories(home);
  fs::create_directory_symlink(dir / "dotfiles" / "claude", home / ".claude");
  fs::create_directories(home / ".config/opencode");
  write_file(home / ".config/opencode/skills", "a plain file");
  SkillsRefresh done = run();
  EXPECT_EQ(done.written, std::vector<fs::path>{home / ".claude/skills"});
  ASSERT_EQ(done.failed.size(), 1u);
  EXPECT_EQ(done.failed[0].first, home / ".config/opencode/skills");
  EXPECT_EQ(read_file(dir / "dotfiles/claude/skills/korvale/SKILL.md"), std::string(kSkill));
}

// Links planted below the agent's folder are neither written through nor
// emptied: what they point at stays as it was.
TEST_F(Skills, PlantedLinksNeverReachOutsideTheAgentFolder) {
  const fs::path outside = dir / "outside";
  write_file(outside / "korvale" / "keep.txt", "mine");
  write_file(outside / "keep.txt", "mine");
  // Has to match the staging name built in write_skill, which uses the same process id because the
  // test calls it directly; otherwise the planted link would not be in the way.
  const std::string staging = ".korvale.refreshing." + std::to_string(::getpid());

  struct Plant {
    std::string name;
    fs::path link;    // relative to the agent folder
    fs::path target;  // what it points at
    bool written;     // the refresh still succeeds around it
  };
  // A link at "skills" makes the open fail, so that refresh reports an error. The other three sit
  // where the writer removes entries: the link itself is unlinked and the skill is written in its
  // place.
  const Plant plants[] = {
      {"skills folder", "skills", outside, false},
      {"skill folder", "skills/korvale", outside, true},
      {"staging folder", fs::path("skills") / staging, outside, true},
      {"skill file", "skills/korvale/SKILL.md", outside / "keep.txt", true},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.name);
    // Each case starts from an empty home, so a skill or link from the case before cannot affect
    // it.
    fs::remove_all(home);
    fs::create_directories(home / ".codex" / plant.link.parent_path());
    fs::create_symlink(plant.target, home / ".codex" / plant.link);

    SkillsRefresh done = run();
    // Checked for every case, including the failing one: the names outside and the content of
    // keep.txt must be as they were.
    EXPECT_EQ(test_support::names_in(outside), (std::vector<std::string>{"keep.txt", "korvale"}));
    EXPECT_EQ(test_support::names_in(outside / "korvale"), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(read_file(outside / "keep.txt"), "mine");
    if (plant.written) {
      EXPECT_EQ(done.written, std::vector<fs::path>{home / ".codex/skills"});
      EXPECT_FALSE(fs::is_symlink(home / ".codex/skills/korvale"));
      EXPECT_EQ(read_file(skill(".codex")), std::string(kSkill));
      EXPECT_EQ(test_support::names_in(home / ".codex/skills"), std::vector<std::string>{"korvale"});
    } else {
      ASSERT_EQ(done.failed.size(), 1u);
      EXPECT_EQ(done.failed[0].first, home / ".codex/skills");
    }
  }
}

// The last value, "00", shows that only the exact text "0" is treated as off.
TEST(SkillsOptOut, AnyValueButEmptyAndZero) {
  EXPECT_FALSE(opted_out(nullptr));
  EXPECT_FALSE(opted_out(""));
  EXPECT_FALSE(opted_out("0"));
  EXPECT_TRUE(opted_out("1"));
  EXPECT_TRUE(opted_out("yes"));
  EXPECT_TRUE(opted_out("00"));
}

}  // namespace
}  // namespace agents::skills

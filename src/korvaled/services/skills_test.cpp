#include "korvaled/services/skills.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvaled::services::skills {
namespace {

namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempDir;
using test_support::write_file;

std::vector<fs::path> written(const Refresh& r) { return r.written; }

TEST(AgentSkills, AreWrittenOnlyForAgentsSetUpInTheHomeAndOnlyOnce) {
  TempDir home;
  fs::create_directories(home / ".codex");
  fs::create_directories(home / ".agents");
  const auto first = refresh(home.path());
  EXPECT_EQ(written(first), (std::vector<fs::path>{home / ".codex/skills", home / ".agents/skills"}));
  EXPECT_TRUE(first.failed.empty());
  EXPECT_EQ(read_text(home / ".codex/skills/korvale/SKILL.md"), skill_text());
  EXPECT_EQ(read_text(home / ".agents/skills/korvale/SKILL.md"), skill_text());
  EXPECT_FALSE(fs::exists(home / ".claude"));
  EXPECT_TRUE(skill_text().starts_with("---\nname: korvale\n")) << skill_text();

  const auto again = refresh(home.path());
  EXPECT_TRUE(again.written.empty());
  EXPECT_TRUE(again.failed.empty());
}

TEST(AgentSkills, AStaleOrDamagedCopyIsReplacedWhole) {
  struct Case {
    std::string name;
    std::string content;
  };
  std::string one_byte_off = skill_text();
  one_byte_off.back() = one_byte_off.back() == 'x' ? 'y' : 'x';
  const std::vector<Case> cases = {{"one byte off", one_byte_off}, {"not UTF-8", "\xff\xfe"}, {"empty", ""}};
  for (const auto& c : cases) {
    TempDir home;
    // A link to a folder counts as the agent's folder.
    fs::create_directories(home / "real-claude");
    fs::create_directory_symlink(home / "real-claude", home / ".claude");
    write_file(home / ".claude/skills/korvale/SKILL.md", c.content);
    write_file(home / ".claude/skills/korvale/extra.txt", "mine");
    EXPECT_EQ(written(refresh(home.path())), std::vector<fs::path>{home / ".claude/skills"}) << c.name;
    EXPECT_EQ(read_text(home / "real-claude/skills/korvale/SKILL.md"), skill_text()) << c.name;
    EXPECT_FALSE(fs::exists(home / ".claude/skills/korvale/extra.txt")) << c.name;
    EXPECT_TRUE(test_support::names_in(home / ".claude/skills") == std::vector<std::string>{"korvale"}) << c.name;
  }
}

TEST(AgentSkills, AFolderThatCannotBeMadeFailsAloneAndTheOthersAreWritten) {
  TempDir home;
  fs::create_directories(home / ".claude");
  write_file(home / ".claude/skills", "a file where the folder should be");
  fs::create_directories(home / ".config/opencode");
  const auto r = refresh(home.path());
  EXPECT_EQ(written(r), std::vector<fs::path>{home / ".config/opencode/skills"});
  ASSERT_EQ(r.failed.size(), 1u);
  EXPECT_EQ(r.failed[0].first, home / ".claude/skills");
  EXPECT_FALSE(r.failed[0].second.text().empty());
  EXPECT_EQ(read_text(home / ".claude/skills"), "a file where the folder should be");
}

TEST(AgentSkills, OptingOutTakesAnyValueButEmptyAndZero) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true}};
  for (const auto& [value, out] : cases) {
    EXPECT_EQ(opted_out(value ? value->c_str() : nullptr), out) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace korvaled::services::skills

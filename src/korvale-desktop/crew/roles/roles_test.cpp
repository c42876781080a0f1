/*
 * Exercises the role file, the library built on it and the organisation's role files against real
 * temporary folders. Tests put raw JSON on disk, load it through read, load or read_team, and
 * compare role names, error texts and the exact bytes left in the folder. The library tests also
 * follow a change through change_own, covering one that is saved, one refused for a newer file and
 * one whose write fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvale-desktop/crew/roles/library.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "korvale-desktop/crew/roles/team_roles.h"
#include "store/file_io.h"
#include "test_support/test_support.h"

namespace korvale_desktop::crew::roles {
namespace {

namespace fs = std::filesystem;
using agents::roles::AgentRole;

// Creates missing parent folders, so nested paths such as team/roles/a.json need no setup. Binary
// mode keeps the bytes as given, and the temporary stream is closed at the end of the statement,
// before a test reads the file.
void put(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string contents(const fs::path& path) {
  auto bytes = store::read_file(path);
  return bytes && *bytes ? **bytes : std::string("<none>");
}

std::vector<std::string> names_of(const std::vector<AgentRole>& roles) {
  std::vector<std::string> out;
  for (const auto& role : roles) out.push_back(role.name);
  return out;
}

// Sorted because directory iteration has no specified order.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RolesFile, ReadsOwnRolesKeepingTheFirstOfClashingNames) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
    uint32_t version;
  };
  // In the first case " tester " clashes with Tester once trimmed and compared without case, and
  // Reviewer is a built-in name, which leaves one role. The third case is the array form, where 3
  // is the version and the fields go by position. A missing version reads as 2.
  const std::vector<Case> cases = {
      {R"({"roles":[{"name":"Tester"},{"name":" tester "},{"name":"Reviewer"}]})", {"Tester"}, 2},
      {R"({"schema_version":7,"roles":[{"name":" Planner ","instructions":" plan "}]})", {"Planner"}, 7},
      {R"([3,[{"name":"Docs"}]])", {"Docs"}, 3},
      {"{}", {}, 2},
  };
  for (const Case& c : cases) {
    test_support::TempDir root;
    put(root / kFileName, c.text);
    ReadRoles read_roles = read(root.path());
    EXPECT_EQ(names_of(read_roles.doc.roles), c.names) << c.text;
    EXPECT_EQ(read_roles.doc.schema_version, c.version) << c.text;
    // Holds for version 7 too: a newer file is flagged through newer, not through a notice.
    EXPECT_FALSE(read_roles.notice) << c.text;
    EXPECT_EQ(contents(root / kFileName), c.text) << "reading never rewrites";
  }
}

TEST(RolesFile, SavesThePrettyFormWithOnlyWhatIsSet) {
  test_support::TempDir root;
  agents::roles::RolesDoc doc;
  // The three roles cover the forms of the rules object: left out, holding both rules, and holding
  // just the one that is on.
  doc.roles = {
      {.name = "Tester", .instructions = "Write tests.", .icon = "flask", .color = std::nullopt, .rules = {}},
      {.name = "Auditor", .instructions = "", .icon = std::nullopt, .color = "#ff0000",
       .rules = {.read_only = true, .ask_permissions = true}},
      {.name = "Reader", .instructions = "Read.", .icon = std::nullopt, .color = std::nullopt,
       .rules = {.read_only = false, .ask_permissions = true}},
  };
  ASSERT_TRUE(write(root.path(), doc));
  EXPECT_EQ(contents(root / kFileName), R"({
  "schema_version": 2,
  "roles": [
    {
      "name": "Tester",
      "instructions": "Write tests.",
      "icon": "flask"
    },
    {
      "name": "Auditor",
      "instructions": "",
      "color": "#ff0000",
      "rules": {
        "read_only": true,
        "ask_permissions": true
      }
    },
    {
      "name": "Reader",
      "instructions": "Read.",
      "rules": {
        "ask_permissions": true
      }
    }
  ]
})");
  EXPECT_EQ(read(root.path()).doc.roles, doc.roles) << "what is written reads back the same";
  EXPECT_EQ(to_text({}), "{\n  \"schema_version\": 2,\n  \"roles\": []\n}");
  EXPECT_EQ(role_text(doc.roles[2]), R"({"name":"Reader","instructions":"Read.","rules":{"ask_permissions":true}})");
}

TEST(RolesFile, AFileThatDoesNotParseIsMovedAsideAndTheUserTold) {
  test_support::TempDir root;
  // The text ends after a comma with the outer object still open, so parsing fails although a
  // whole role stands before that point.
  put(root / kFileName, R"({"roles":[{"name":"Tester"}],)");
  ReadRoles read_roles = read(root.path());
  EXPECT_TRUE(read_roles.doc.roles.empty());
  ASSERT_TRUE(read_roles.notice);
  const std::vector<std::string> files = files_in(root.path());
  // A single file means the original was renamed rather than copied; its bytes are compared below.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("agent-roles.json.unreadable-") && files[0].ends_with(".bak")) << files[0];
  EXPECT_NE(read_roles.notice->find(files[0]), std::string::npos) << *read_roles.notice;
  EXPECT_EQ(contents(root / files[0]), R"({"roles":[{"name":"Tester"}],)");
}

TEST(RoleLibrary, AFileFromANewerVersionIsReadButNeverWritten) {
  test_support::TempDir root;
  // The "tags" key is unknown to the stored form here, so a rewrite would lose it. The byte
  // comparison at the end would show that.
  const std::string newer = R"({"schema_version":3,"roles":[{"name":"Tester"}],"tags":["kept"]})";
  put(root / kFileName, newer);
  Library library = load(root.path());
  EXPECT_TRUE(library.newer);
  EXPECT_EQ(names_of(library.doc.roles), std::vector<std::string>{"Tester"});
  auto changed = change_own(library, [](auto& roles) { roles.push_back({.name = "Docs"}); });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), RolesError::newer());
  EXPECT_EQ(changed.error().text(),
            "Could not save the roles: agent-roles.json was written by a newer version of Korvale and is kept as it "
            "is; update Korvale to change roles.");
  // The refusal leaves the library in memory alone as well: Docs was not added.
  EXPECT_EQ(names_of(library.doc.roles), std::vector<std::string>{"Tester"});
  EXPECT_EQ(contents(root / kFileName), newer);
}

TEST(RoleLibrary, AFailedWriteUndoesTheChange) {
  test_support::TempDir scratch;
  // A plain file stands where the state folder should be, so nothing can be created beneath it,
  // even when the tests run as root.
  put(scratch / "not-a-folder", "");
  Library library = load(scratch / "not-a-folder");
  // Set directly, because loading from that path finds no roles; the failed change then has
  // something to restore.
  library.doc.roles = {{.name = "Tester"}};
  auto changed = change_own(library, [](auto& roles) { roles.clear(); });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind(), RolesError::Kind::NotWritten);
  EXPECT_TRUE(changed.error().text().starts_with("Could not save the roles: ")) << changed.error().text();
  EXPECT_EQ(names_of(library.doc.roles), std::vector<std::string>{"Tester"});
}

TEST(RoleLibrary, ASavedChangeReachesTheFileAndTheUsableTeamRoles) {
  test_support::TempDir root;
  put(root / "team" / "roles" / "lint.json", R"({"name":"Lint"})");
  Library library = load(root.path());
  EXPECT_EQ(names_of(library.usable), std::vector<std::string>{"Lint"});
  // LINT and Lint match without regard to case. The usable list is checked right after the change,
  // without loading again, so change_own has to refresh it.
  ASSERT_TRUE(change_own(library, [](auto& roles) { roles.push_back({.name = "LINT"}); }));
  EXPECT_TRUE(library.usable.empty()) << "an own role wins over a team role of the same name";
  EXPECT_EQ(names_of(read(root.path()).doc.roles), std::vector<std::string>{"LINT"});
}

TEST(TeamRoles, ReadsRoleFilesInNameOrderAndLeavesOutWhatClashes) {
  test_support::TempDir root;
  // Just a and g survive. b repeats a's name and h repeats g's once trimmed; c has an upper-case
  // extension, notes is a .txt, and ".json" has no stem; d takes a built-in name, e repeats a key,
  // f does not parse, the \xff name is not valid UTF-8, and i is a folder.
  const fs::path team = root / "team" / "roles";
  put(team / "b.json", R"({"name":"lint"})");
  put(team / "a.json", R"({"name":"Lint","instructions":" lint it "})");
  put(team / "c.JSON", R"({"name":"Upper"})");
  put(team / "notes.txt", R"({"name":"Notes"})");
  put(team / ".json", R"({"name":"Hidden"})");
  put(team / "d.json", R"({"name":"Reviewer"})");
  put(team / "e.json", R"({"name":"Twice","name":"Again"})");
  put(team / "f.json", R"({"name":"Broken")");
  put(team / "g.json", R"({"name":"Planner"})");
  put(team / "h.json", R"({"name":" planner "})");
  put(team / "\xff.json", R"({"name":"Stem"})");
  fs::create_directories(team / "i.json");

  const std::vector<TeamRole> all = read_team(root.path(), {});
  std::vector<std::string> seen;
  for (const auto& t : all) seen.push_back(t.id + "=" + t.role.name);
  EXPECT_EQ(seen, (std::vector<std::string>{"a=Lint", "g=Planner"}));
  EXPECT_EQ(all[0].role.instructions, "lint it");

  // An own PLANNER hides the team's Planner, so usable_team gives Lint alone, while read_team
  // above still listed both.
  const std::vector<AgentRole> own = {{.name = "PLANNER"}};
  EXPECT_EQ(names_of(usable_team(root.path(), own)), std::vector<std::string>{"Lint"});
  EXPECT_TRUE(read_team(root / "nowhere", {}).empty());
}

TEST(RoleLibrary, WithNoRolesOfItsOwnOnlyTheBuiltInRolesAreNamed) {
  EXPECT_EQ(names({}), (std::vector<std::string>{"Builder", "Reviewer"}));
  EXPECT_EQ(rules("Builder", {}), agents::roles::RoleRules{});
}

}  // namespace
}  // namespace korvale_desktop::crew::roles

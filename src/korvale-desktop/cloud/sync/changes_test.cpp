// What a version changes, entry by entry, as the sync sheet says it before
// a press: added, removed, and changed from → to.
#include "korvale-desktop/cloud/sync/changes.h"

#include <gtest/gtest.h>

#include "korvale-desktop/crew/roles/roles_file.h"

namespace korvale_desktop::cloud::sync {
namespace {

using Kind = EntryChange::Kind;

// Writes the roles through crew::roles::to_text, the writer the merge uses too, so a case gives
// only names and words and no JSON.
std::string roles(std::vector<agents::roles::AgentRole> list) {
  return crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

// Doubled braces are fmt's escape for a single one. `nodes` goes in raw between the brackets, so
// two nodes are passed as one string joined by a comma; `name` is not escaped and must hold no
// quote or backslash.
std::string arrangement(const char* name, const char* nodes) {
  return fmt::format(R"({{"schema_version":1,"name":"{}","nodes":[{}],"connections":[],"origin":{{"x":0,"y":0}}}})",
                     name, nodes);
}

constexpr const char* kNodeA = R"({"id":1,"kind":"label","title":"Plan","x":0,"y":0,"width":10,"height":10})";
// Keeps kNodeA's id and moves only x from 0 to 40, so the pair compares as one changed node, not
// as a removal and an addition.
constexpr const char* kNodeAMoved = R"({"id":1,"kind":"label","title":"Plan","x":40,"y":0,"width":10,"height":10})";
// With no title to go by, the node is expected to be called "node 2", after its id.
constexpr const char* kNodeB = R"({"id":2,"kind":"label","title":"","x":5,"y":5,"width":10,"height":10})";

TEST(SyncChanges, EachEntryAddedRemovedOrChangedFromTo) {
  const struct {
    const char* what;
    const char* document;
    std::optional<std::string> before;
    std::optional<std::string> after;
    // Compared in order: in the caps case the added entry comes before the removed one. An added
    // entry has an empty value before, a removed one an empty value after.
    std::vector<EntryChange> changes;
    // The whole list as one line, joined by "; ", and empty when nothing changed. A text of 50
    // letters is expected as its first 40 and an ellipsis.
    std::string said;
  } cases[] = {
      {"a cap changed",
       "agent-caps",
       R"({"claude_code":2})",
       R"({"claude_code":5})",
       {{Kind::Changed, {"claude_code", "claude_code"}, "2", "5"}},
       "claude_code 2 \u2192 5"},
      {"a cap added and one removed",
       "agent-caps",
       R"({"codex":1})",
       R"({"gemini":3})",
       {{Kind::Added, {"gemini", "gemini"}, "", "3"}, {Kind::Removed, {"codex", "codex"}, "1", ""}},
       "adds gemini; removes codex"},
      {"nothing changed but the layout", "agent-caps", R"({"codex":1})", "{\n  \"codex\": 1\n}", {}, ""},
      {"no file yet",
       "agent-caps",
       std::nullopt,
       R"({"codex":1})",
       {{Kind::Added, {"codex", "codex"}, "", "1"}},
       "adds codex"},
      {"the file goes",
       "agent-caps",
       R"({"codex":1})",
       std::nullopt,
       {{Kind::Removed, {"codex", "codex"}, "1", ""}},
       "removes codex"},
      {"a role's words",
       "agent-roles",
       roles({{"Alpha", "short"}, {"Beta", "b"}}),
       roles({{"Alpha", std::string(50, 'w')}, {"Beta", "b"}}),
       {{Kind::Changed, {"alpha", "Alpha"}, "\u201cshort\u201d", "\u201c" + std::string(40, 'w') + "\u2026\u201d"}},
       "Alpha \u201cshort\u201d \u2192 \u201c" + std::string(40, 'w') + "\u2026\u201d"},
      {"an arrangement renamed, a node moved, one added",
       "arrangement:plan",
       arrangement("Plan", kNodeA),
       arrangement("Plans", fmt::format("{},{}", kNodeAMoved, kNodeB).c_str()),
       {{Kind::Changed, {"the name", "the name"}, "\u201cPlan\u201d", "\u201cPlans\u201d"},
        {Kind::Changed, {"1", "Plan"}, "at 0, 0", "at 40, 0"},
        {Kind::Added, {"2", "node 2"}, "", "at 5, 5"}},
       "the name \u201cPlan\u201d \u2192 \u201cPlans\u201d; Plan at 0, 0 \u2192 at 40, 0; adds node 2"},
  };
  for (const auto& c : cases) {
    const auto changes = entry_changes(c.document, c.before, c.after);
    // Ends the test when there is no list, since the checks below dereference it.
    ASSERT_TRUE(changes) << c.what;
    EXPECT_EQ(*changes, c.changes) << c.what;
    EXPECT_EQ(said(*changes), c.said) << c.what;
  }
  // No list is a different answer from the empty list of the layout case: here the version before
  // does not read as JSON.
  EXPECT_EQ(entry_changes("agent-caps", "not json", R"({"codex":1})"), std::nullopt);
  EXPECT_EQ(entry_changes("agent-keys", "{}", "{}"), std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::cloud::sync

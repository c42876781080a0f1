// What a version changes, entry by entry, as the sync sheet says it before
// a press: added, removed, and changed from → to.
#include "korvale-desktop/cloud/sync/changes/changes.h"

#include <gtest/gtest.h>

#include "korvale-desktop/crew/roles/roles_file.h"

namespace korvale_desktop::cloud::sync {
namespace {

using Kind = EntryChange::Kind;

// Goes through the real file writer, so the tests read roles in the form the roles file has on
// disk.
std::string roles(std::vector<agents::roles::AgentRole> list) {
  return crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

// The doubled braces are literal ones for fmt. `nodes` is pasted in as raw JSON, several of them
// parted by commas, and `name` is not escaped, so it must hold no quotes or backslashes. Origin
// and connections are the same in every result, so two arrangements differ only in name and nodes.
std::string arrangement(const char* name, const char* nodes) {
  return fmt::format(R"({{"schema_version":1,"name":"{}","nodes":[{}],"connections":[],"origin":{{"x":0,"y":0}}}})",
                     name, nodes);
}

constexpr const char* kNodeA = R"({"id":1,"kind":"label","title":"Plan","x":0,"y":0,"width":10,"height":10})";
// The id stays 1, so the two versions match as one node and only `x` differs, 0 against 40.
constexpr const char* kNodeAMoved = R"({"id":1,"kind":"label","title":"Plan","x":40,"y":0,"width":10,"height":10})";
// The empty title makes the label fall back to the id, "node 2".
constexpr const char* kNodeB = R"({"id":2,"kind":"label","title":"","x":5,"y":5,"width":10,"height":10})";

// Checks the structured list and the sentence made from it side by side, with caps as plain values
// and an arrangement as a document of several parts.
TEST(SyncChanges, EachEntryAddedRemovedOrChangedFromTo) {
  const struct {
    const char* what;
    const char* document;
    // nullopt stands for a file that does not exist, which differs from one that does not parse.
    std::optional<std::string> before;
    std::optional<std::string> after;
    // Order matters: changes and additions come first, removals last. The list is empty for the
    // layout case because the documents are compared after parsing, so white space does not count.
    std::vector<EntryChange> changes;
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
      {"an arrangement renamed, a node moved, one added",
       "arrangement:plan",
       arrangement("Plan", kNodeA),
       arrangement("Plans", fmt::format("{},{}", kNodeAMoved, kNodeB).c_str()),
       {{Kind::Changed, {"the name", "the name"}, "\u201cPlan\u201d", "\u201cPlans\u201d"},
        {Kind::Changed, {"1", "Plan"}, "at 0, 0", "at 40, 0", {"x 0 \u2192 40"}},
        {Kind::Added, {"2", "node 2"}, "", "at 5, 5"}},
       "the name \u201cPlan\u201d \u2192 \u201cPlans\u201d; Plan: x 0 \u2192 40; adds node 2"},
  };
  for (const auto& c : cases) {
    const auto changes = entry_changes(c.document, c.before, c.after);
    // An ASSERT, because the next lines dereference the result.
    ASSERT_TRUE(changes) << c.what;
    EXPECT_EQ(*changes, c.changes) << c.what;
    EXPECT_EQ(said(*changes), c.said) << c.what;
  }
  // Text that does not parse gives none, rather than a list that calls every cap of the other
  // version an addition.
  EXPECT_EQ(entry_changes("agent-caps", "not json", R"({"codex":1})"), std::nullopt);
  // Both texts are valid JSON here, so the none comes from the document's name alone.
  EXPECT_EQ(entry_changes("agent-keys", "{}", "{}"), std::nullopt);
}

// A changed record is said field by field, every field that differs, so
// that no change hides behind a name or past a cut: a role's flags one by
// one, its instructions as the lines that change, an account's label and
// agent, a node's title and size.
TEST(SyncChanges, EveryChangedFieldIsNamed) {
  // Has the same name and instructions as the role it is compared with, so only the two rules can
  // be said. Rules that are off are written out too, which is why they read "on → off" and not "on
  // → none".
  agents::roles::AgentRole guarded{"Gatekeeper", "Look."};
  guarded.rules = {.read_only = true, .ask_permissions = true};
  // Longer than the 200 bytes one quote may hold, so a quote that began at the start of the text
  // would be cut before reaching the difference. With " Never change a file." after it, the texts
  // part at byte 301; the quote would start 24 bytes back at 277, then moves on to the first word
  // after a blank, at 301. With no blank before the difference it starts at 276 and shows 24
  // letters of the head.
  const std::string head(300, 'h');
  const std::string account = R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}})";
  // Keeps the id "work", by which accounts are matched, so this is one changed account and not a
  // removal and an addition. The credential is the same and must not be said.
  const std::string relabelled =
      R"({"id":"work","preset":"claude_code","label":"Work, late","credential":{"type":"own_folder"}})";
  const struct {
    const char* what;
    const char* document;
    // Plain strings, as every case here has both versions.
    std::string before;
    std::string after;
    // The whole sentence is compared, so a field said without having changed fails the case just
    // as a missing one does.
    std::string said;
  } cases[] = {
      {"the rules, flag by flag", "agent-roles", roles({guarded}), roles({{"Gatekeeper", "Look."}}),
       "Gatekeeper: read-only on \u2192 off, always asks on \u2192 off"},
      {"one line of several instructions", "agent-roles",
       roles({{"Scribe", "Read the change.\nList what is wrong.\nNever change a file yourself."}}),
       roles({{"Scribe", "Read the change.\nList what is wrong.\nThen apply the fixes you judge safe."}}),
       "Scribe: instructions \u201cNever change a file yourself.\u201d \u2192 \u201cThen apply the fixes you judge "
       "safe.\u201d"},
      {"a line added and one removed", "agent-roles", roles({{"Scribe", "a\nb\nc"}}), roles({{"Scribe", "a\nc\nd"}}),
       "Scribe: instructions removes \u201cb\u201d, adds \u201cd\u201d"},
      // A quote opens at a word, or inside a word too long for that.
      {"a change far into one long line", "agent-roles", roles({{"Scribe", head + " Never change a file."}}),
       roles({{"Scribe", head + " Fix what you like."}}),
       "Scribe: instructions \u201c\u2026Never change a file.\u201d \u2192 \u201c\u2026Fix what you like.\u201d"},
      {"a sentence added after words", "agent-roles",
       roles({{"Scribe", "Read the change, then list what you found, in short."}}),
       roles({{"Scribe", "Read the change, then list what you found, in short. Then apply the fixes."}}),
       "Scribe: instructions \u201c\u2026you found, in short.\u201d \u2192 \u201c\u2026you found, in short. Then "
       "apply the fixes.\u201d"},
      {"a change inside one long word", "agent-roles", roles({{"Scribe", head + "Never"}}),
       roles({{"Scribe", head + "Fix"}}),
       "Scribe: instructions \u201c\u2026" + std::string(24, 'h') + "Never\u201d \u2192 \u201c\u2026" +
           std::string(24, 'h') + "Fix\u201d"},
      {"a name's case", "agent-roles", roles({{"alpha", "a"}}), roles({{"Alpha", "a"}}),
       "Alpha: name \u201calpha\u201d \u2192 \u201cAlpha\u201d"},
      {"an icon set", "agent-roles", roles({{"Alpha", "a"}}), roles({{"Alpha", "a", "star"}}),
       "Alpha: icon none \u2192 \u201cstar\u201d"},
      {"an account's agent and label", "agent-accounts", R"({"schema_version":1,"accounts":[)" + account + "]}",
       R"({"schema_version":1,"accounts":[)" + relabelled + "]}",
       "work: agent \u201ccodex\u201d \u2192 \u201cclaude_code\u201d, label \u201cWork\u201d \u2192 \u201cWork, "
       "late\u201d"},
      {"a node's title and size", "arrangement:plan", arrangement("Plan", kNodeA),
       arrangement("Plan", R"({"id":1,"kind":"label","title":"Plan B","x":0,"y":0,"width":30,"height":10})"),
       "Plan B: title \u201cPlan\u201d \u2192 \u201cPlan B\u201d, width 10 \u2192 30"},
  };
  for (const auto& c : cases) {
    const auto changes = entry_changes(c.document, c.before, c.after);
    // Stops the test at the first document that does not parse, naming the case, before the result
    // is dereferenced.
    ASSERT_TRUE(changes) << c.what;
    EXPECT_EQ(said(*changes), c.said) << c.what;
  }
}

}  // namespace
}  // namespace korvale_desktop::cloud::sync

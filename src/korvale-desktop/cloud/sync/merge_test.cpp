// A change put back entry by entry over the version that won: what this
// computer did goes on top, what the other did stays, and an entry both
// changed is this computer's and named.
#include "korvale-desktop/cloud/sync/merge.h"

#include "korvale-desktop/cloud/sync/readable.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agents/accounts/accounts_doc.h"
#include "agents/roles/roles.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "model/arrangement.h"

namespace korvale_desktop::cloud::sync {
namespace {

using Names = std::vector<std::string>;

// A roles file as the roles store writes it.
std::string roles(std::vector<agents::roles::AgentRole> list) {
  return korvale_desktop::crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

Names names_of(const std::vector<settings_sync::Entry>& entries) {
  Names out;
  for (const auto& entry : entries) out.push_back(entry.name);
  return out;
}

// The roles of a merged file as name=instructions.
Names role_list(const std::string& bytes) {
  Names out;
  const auto doc = agents::roles::parse(bytes).value();
  for (const auto& role : doc.roles) out.push_back(role.name + "=" + role.instructions);
  return out;
}

struct RolesCase {
  const char* what;
  std::optional<std::string> base;
  std::string mine;
  std::string theirs;
  Names merged;
  Names both;
};

TEST(SyncMerge, RolesPutBackWhatThisComputerChanged) {
  const std::string base = roles({{"Alpha", "a"}, {"Beta", "b"}});
  const RolesCase cases[] = {
      {"each added one",
       base,
       roles({{"Alpha", "a"}, {"Beta", "b"}, {"Mine", "m"}}),
       roles({{"Alpha", "a"}, {"Beta", "b"}, {"Theirs", "t"}}),
       {"Alpha=a", "Beta=b", "Theirs=t", "Mine=m"},
       {}},
      {"each changed another",
       base,
       roles({{"Alpha", "a2"}, {"Beta", "b"}}),
       roles({{"Alpha", "a"}, {"Beta", "b3"}}),
       {"Alpha=a2", "Beta=b3"},
       {}},
      {"both changed one",
       base,
       roles({{"Alpha", "mine"}, {"Beta", "b"}}),
       roles({{"Alpha", "theirs"}, {"Beta", "b"}}),
       {"Alpha=mine", "Beta=b"},
       {"Alpha"}},
      {"both made the same change",
       base,
       roles({{"Alpha", "same"}, {"Beta", "b"}}),
       roles({{"Alpha", "same"}, {"Beta", "b"}}),
       {"Alpha=same", "Beta=b"},
       {}},
      {"removed here, untouched there",
       base,
       roles({{"Beta", "b"}}),
       roles({{"Alpha", "a"}, {"Beta", "b"}, {"T", "t"}}),
       {"Beta=b", "T=t"},
       {}},
      {"removed here, changed there",
       base,
       roles({{"Beta", "b"}}),
       roles({{"Alpha", "a9"}, {"Beta", "b"}}),
       {"Beta=b"},
       {"Alpha"}},
      {"changed here, removed there",
       base,
       roles({{"Alpha", "a2"}, {"Beta", "b"}}),
       roles({{"Beta", "b"}}),
       {"Beta=b", "Alpha=a2"},
       {"Alpha"}},
      {"removed there, untouched here", base, base, roles({{"Beta", "b"}}), {"Beta=b"}, {}},
      // Names differ in case only: one role.
      {"the same name in another case", base, roles({{"alpha", "a"}, {"Beta", "b"}}), base, {"alpha=a", "Beta=b"}, {}},
      {"no base: what either has alone stays",
       std::nullopt,
       roles({{"Alpha", "m"}, {"Mine", "m"}}),
       roles({{"Alpha", "t"}, {"Beta", "b"}}),
       {"Alpha=m", "Beta=b", "Mine=m"},
       {"Alpha"}},
  };
  for (const RolesCase& c : cases) {
    auto merged = merge_back("agent-roles", c.base, c.mine, c.theirs);
    ASSERT_TRUE(merged) << c.what << ": " << merged.error().why;
    EXPECT_EQ(role_list(merged->bytes), c.merged) << c.what;
    EXPECT_EQ(names_of(merged->both_changed), c.both) << c.what;
  }
}

TEST(SyncMerge, OnlyTheNamedEntriesArePutBack) {
  const std::string mine = roles({{"Alpha", "mine"}, {"Beta", "mine"}, {"Gamma", "g"}});
  const std::string theirs = roles({{"Alpha", "theirs"}, {"Beta", "theirs"}, {"Delta", "d"}});
  // Role keys are their names in lower case.
  auto merged = put_back("agent-roles", {"alpha", "gamma"}, mine, theirs);
  ASSERT_TRUE(merged);
  EXPECT_EQ(role_list(merged->bytes), (Names{"Alpha=mine", "Beta=theirs", "Delta=d", "Gamma=g"}));
  EXPECT_EQ(merged->both_changed, (std::vector<settings_sync::Entry>{{"alpha", "Alpha"}, {"gamma", "Gamma"}}));
}

TEST(SyncMerge, AccountsCapsAndArrangementsByTheirKeys) {
  const std::string account_base =
      R"({"schema_version":1,"accounts":[)"
      R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}}]})";
  const std::string account_mine =
      R"({"schema_version":1,"accounts":[)"
      R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}},)"
      R"({"id":"home","preset":"codex","label":"Home","credential":{"type":"own_folder"}}]})";
  const std::string account_theirs =
      R"({"schema_version":1,"accounts":[)"
      R"({"id":"work","preset":"codex","label":"Job","credential":{"type":"own_folder"}}]})";
  auto accounts = merge_back("agent-accounts", account_base, account_mine, account_theirs);
  ASSERT_TRUE(accounts) << accounts.error().why;
  const auto doc = agents::accounts::AccountsDoc::parse(accounts->bytes).value();
  ASSERT_EQ(doc.accounts.size(), 2u);
  EXPECT_EQ(doc.accounts[0].label, "Job");
  EXPECT_EQ(doc.accounts[1].id, "home");

  auto caps = merge_back("agent-caps", R"({"codex":2,"gemini":1})", R"({"codex":3,"gemini":1})",
                         R"({"codex":2,"gemini":4,"claude_code":1})");
  ASSERT_TRUE(caps);
  EXPECT_EQ(crew::caps::parse(caps->bytes).value(),
            (crew::caps::CapMap{{"claude_code", 1}, {"codex", 3}, {"gemini", 4}}));
  EXPECT_TRUE(caps->both_changed.empty());

  // Two nodes, a connection between them; here one node is moved and the
  // name changed, there the other node is removed.
  const auto node = [](int id, int x) {
    return fmt::format(R"({{"id":{},"kind":"label","title":"n{}","x":{},"y":0,"width":10,"height":10}})", id, id, x);
  };
  const auto arrangement = [&](const char* name, std::vector<std::string> nodes, bool linked) {
    std::string out = fmt::format(R"({{"schema_version":1,"name":"{}","nodes":[)", name);
    for (size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + nodes[i];
    out += "],\"connections\":[";
    if (linked) out += R"({"source":1,"target":2,"kind":"peer"})";
    return out + R"(],"origin":{"x":0,"y":0}})";
  };
  const std::string base = arrangement("Pair", {node(1, 0), node(2, 50)}, true);
  const std::string mine = arrangement("Pair of notes", {node(1, 20), node(2, 50)}, true);
  const std::string theirs = arrangement("Pair", {node(1, 0)}, false);
  auto merged = merge_back("arrangement:pair", base, mine, theirs);
  ASSERT_TRUE(merged) << merged.error().why;
  const auto read = model::arrangement::read(merged->bytes);
  ASSERT_TRUE(read) << merged->bytes;
  EXPECT_EQ(read->name, "Pair of notes");
  ASSERT_EQ(read->nodes.size(), 1u);
  EXPECT_EQ(read->nodes[0].node.x, 20);
  EXPECT_TRUE(read->connections.empty());
  EXPECT_TRUE(merged->both_changed.empty());
}

// Which version does not go into a merge, and why: the caller names it.
std::pair<MergeRefused::Side, std::string> refusal(const std::expected<Merged, MergeRefused>& merged) {
  if (merged) return {MergeRefused::Side::Neither, "merged"};
  return {merged.error().side, merged.error().why};
}

TEST(SyncMerge, AVersionThatDoesNotReadIsSaid) {
  using Side = MergeRefused::Side;
  EXPECT_EQ(refusal(merge_back("agent-roles", std::nullopt, "not json", roles({}))),
            std::pair(Side::Mine, std::string("does not read as the document")));
  EXPECT_EQ(refusal(merge_back("agent-caps", std::nullopt, "{}", "[1]")),
            std::pair(Side::Theirs, std::string("does not read as the document")));
  // A version of a newer build's schema: neither merged nor carried on.
  const std::string newer = R"({"schema_version":2,"name":"Pair","nodes":[],"connections":[],"origin":{"x":0,"y":0}})";
  const std::string current =
      R"({"schema_version":1,"name":"Pair","nodes":[],"connections":[],"origin":{"x":0,"y":0}})";
  const std::string update = "is a newer Korvale's; update Korvale here first";
  EXPECT_EQ(refusal(merge_back("arrangement:pair", std::nullopt, current, newer)), std::pair(Side::Theirs, update));
  EXPECT_EQ(refusal(put_back("arrangement:pair", {"the name"}, newer, current)), std::pair(Side::Mine, update));
  EXPECT_TRUE(merge_back("arrangement:pair", newer, current, current));
  // A base that does not read costs only telling changes apart.
  auto merged = merge_back("agent-caps", "{", R"({"codex":2})", R"({"codex":3})");
  ASSERT_TRUE(merged);
  EXPECT_EQ(names_of(merged->both_changed), (Names{"codex"}));
}

// An entry the store drops as it reads (a cap outside 1 to 8, a role or an
// account that breaks a rule) would go as if deleted: a version holding one
// is refused on either side, and a base holding one costs nothing.
TEST(SyncMerge, AVersionHoldingAnEntryTheReaderDropsIsRefused) {
  using Side = MergeRefused::Side;
  const std::string account = R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}})";
  const std::string bad_account = R"({"id":"","preset":"codex","label":"Nameless","credential":{"type":"own_folder"}})";
  const struct {
    const char* document;
    std::string whole;
    std::string dropping;
    std::string why;
  } cases[] = {
      {"agent-caps", R"({"claude_code":5})", R"({"claude_code":9})", "holds an entry this Korvale does not read"},
      {"agent-caps", R"({"claude_code":5})", R"({"claude_code":0,"codex":12,"gemini":2})",
       "holds 2 entries this Korvale does not read"},
      {"agent-accounts", R"({"schema_version":1,"accounts":[)" + account + "]}",
       R"({"schema_version":1,"accounts":[)" + account + "," + bad_account + "]}",
       "holds an entry this Korvale does not read"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dropped_entries(c.document, c.whole), 0u) << c.dropping;
    EXPECT_EQ(refusal(merge_back(c.document, c.whole, c.dropping, c.whole)), std::pair(Side::Mine, c.why))
        << c.dropping;
    EXPECT_EQ(refusal(merge_under(c.document, c.whole, c.whole, c.dropping)), std::pair(Side::Theirs, c.why))
        << c.dropping;
    EXPECT_EQ(refusal(put_back(c.document, {"x"}, c.dropping, c.whole)), std::pair(Side::Mine, c.why)) << c.dropping;
    EXPECT_TRUE(merge_back(c.document, c.dropping, c.whole, c.whole)) << "a base that drops an entry " << c.dropping;
  }
}

// A role this build sets aside (named like a built-in) is not dropped: the
// roles file keeps it, so a version holding one is taken, and it stays.
TEST(SyncMerge, ARoleNamedLikeABuiltInIsKeptNotDropped) {
  const std::string aside =
      R"({"schema_version":2,"roles":[{"name":"Builder","instructions":"mine"},{"name":"Alpha"}]})";
  EXPECT_EQ(dropped_entries("agent-roles", aside), 0u);
  auto merged = merge_back("agent-roles", roles({{"Alpha", ""}}), aside, roles({{"Alpha", ""}, {"Gamma", "g"}}));
  ASSERT_TRUE(merged) << merged.error().why;
  const auto doc = agents::roles::parse(merged->bytes).value();
  ASSERT_EQ(doc.refused.size(), 1u);
  EXPECT_EQ(doc.refused[0].role.name, "Builder");
  EXPECT_EQ(doc.refused[0].role.instructions, "mine");
  EXPECT_EQ(role_list(merged->bytes), (Names{"Alpha=", "Gamma=g"}));
}

// Under the current version: an entry changed on both sides keeps the
// current value, and is named.
TEST(SyncMerge, UnderTheCurrentVersionWhatChangedThereStands) {
  const std::string base = roles({{"Alpha", "a"}, {"Beta", "b"}});
  auto merged = merge_under("agent-roles", base, roles({{"Alpha", "offered"}, {"Beta", "b"}, {"Gamma", "g"}}),
                            roles({{"Alpha", "later"}, {"Beta", "b2"}}));
  ASSERT_TRUE(merged);
  EXPECT_EQ(role_list(merged->bytes), (Names{"Alpha=later", "Beta=b2", "Gamma=g"}));
  EXPECT_EQ(names_of(merged->both_changed), (Names{"Alpha"}));
  // Without a base, what either has alone stays, and a difference keeps
  // the current value.
  merged = merge_under("agent-caps", std::nullopt, R"({"codex":2,"gemini":1})", R"({"codex":3})");
  ASSERT_TRUE(merged);
  EXPECT_EQ(crew::caps::parse(merged->bytes).value(), (crew::caps::CapMap{{"codex", 3}, {"gemini", 1}}));
  EXPECT_EQ(names_of(merged->both_changed), (Names{"codex"}));
}

}  // namespace
}  // namespace korvale_desktop::cloud::sync

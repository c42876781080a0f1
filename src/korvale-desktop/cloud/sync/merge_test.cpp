// A change put back entry by entry over the version that won: what this
// computer did goes on top, what the other did stays, and an entry both
// changed is this computer's and named.
#include "korvale-desktop/cloud/sync/merge.h"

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
      {"each added one", base, roles({{"Alpha", "a"}, {"Beta", "b"}, {"Mine", "m"}}),
       roles({{"Alpha", "a"}, {"Beta", "b"}, {"Theirs", "t"}}), {"Alpha=a", "Beta=b", "Theirs=t", "Mine=m"}, {}},
      {"each changed another", base, roles({{"Alpha", "a2"}, {"Beta", "b"}}), roles({{"Alpha", "a"}, {"Beta", "b3"}}),
       {"Alpha=a2", "Beta=b3"}, {}},
      {"both changed one", base, roles({{"Alpha", "mine"}, {"Beta", "b"}}), roles({{"Alpha", "theirs"}, {"Beta", "b"}}),
       {"Alpha=mine", "Beta=b"}, {"Alpha"}},
      {"both made the same change", base, roles({{"Alpha", "same"}, {"Beta", "b"}}),
       roles({{"Alpha", "same"}, {"Beta", "b"}}), {"Alpha=same", "Beta=b"}, {}},
      {"removed here, untouched there", base, roles({{"Beta", "b"}}), roles({{"Alpha", "a"}, {"Beta", "b"}, {"T", "t"}}),
       {"Beta=b", "T=t"}, {}},
      {"removed here, changed there", base, roles({{"Beta", "b"}}), roles({{"Alpha", "a9"}, {"Beta", "b"}}), {"Beta=b"},
       {"Alpha"}},
      {"changed here, removed there", base, roles({{"Alpha", "a2"}, {"Beta", "b"}}), roles({{"Beta", "b"}}),
       {"Beta=b", "Alpha=a2"}, {"Alpha"}},
      {"removed there, untouched here", base, base, roles({{"Beta", "b"}}), {"Beta=b"}, {}},
      // Names differ in case only: one role.
      {"the same name in another case", base, roles({{"alpha", "a"}, {"Beta", "b"}}), base, {"alpha=a", "Beta=b"}, {}},
      {"no base: what either has alone stays", std::nullopt, roles({{"Alpha", "m"}, {"Mine", "m"}}),
       roles({{"Alpha", "t"}, {"Beta", "b"}}), {"Alpha=m", "Beta=b", "Mine=m"}, {"Alpha"}},
  };
  for (const RolesCase& c : cases) {
    auto merged = merge_back("agent-roles", c.base, c.mine, c.theirs);
    ASSERT_TRUE(merged) << c.what << ": " << merged.error().reason;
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
  const std::string account_base = R"({"schema_version":1,"accounts":[)"
                                   R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}}]})";
  const std::string account_mine = R"({"schema_version":1,"accounts":[)"
                                   R"({"id":"work","preset":"codex","label":"Work","credential":{"type":"own_folder"}},)"
                                   R"({"id":"home","preset":"codex","label":"Home","credential":{"type":"own_folder"}}]})";
  const std::string account_theirs = R"({"schema_version":1,"accounts":[)"
                                     R"({"id":"work","preset":"codex","label":"Job","credential":{"type":"own_folder"}}]})";
  auto accounts = merge_back("agent-accounts", account_base, account_mine, account_theirs);
  ASSERT_TRUE(accounts) << accounts.error().reason;
  const auto doc = agents::accounts::AccountsDoc::parse(accounts->bytes).value();
  ASSERT_EQ(doc.accounts.size(), 2u);
  EXPECT_EQ(doc.accounts[0].label, "Job");
  EXPECT_EQ(doc.accounts[1].id, "home");

  auto caps = merge_back("agent-caps", R"({"codex":2,"gemini":1})", R"({"codex":3,"gemini":1})",
                         R"({"codex":2,"gemini":4,"claude_code":1})");
  ASSERT_TRUE(caps);
  EXPECT_EQ(crew::caps::parse(caps->bytes).value(), (crew::caps::CapMap{{"claude_code", 1}, {"codex", 3}, {"gemini", 4}}));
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
  ASSERT_TRUE(merged) << merged.error().reason;
  const auto read = model::arrangement::read(merged->bytes);
  ASSERT_TRUE(read) << merged->bytes;
  EXPECT_EQ(read->name, "Pair of notes");
  ASSERT_EQ(read->nodes.size(), 1u);
  EXPECT_EQ(read->nodes[0].node.x, 20);
  EXPECT_TRUE(read->connections.empty());
  EXPECT_TRUE(merged->both_changed.empty());
}

TEST(SyncMerge, AVersionThatDoesNotReadIsSaid) {
  EXPECT_EQ(merge_back("agent-roles", std::nullopt, "not json", roles({})).error().reason,
            "this computer's kept copy does not read");
  EXPECT_EQ(merge_back("agent-caps", std::nullopt, "{}", "[1]").error().reason, "the current version does not read");
  // A version of a newer build's schema: neither merged nor carried on.
  const std::string newer = R"({"schema_version":2,"name":"Pair","nodes":[],"connections":[],"origin":{"x":0,"y":0}})";
  const std::string current =
      R"({"schema_version":1,"name":"Pair","nodes":[],"connections":[],"origin":{"x":0,"y":0}})";
  EXPECT_EQ(merge_back("arrangement:pair", std::nullopt, current, newer).error().reason,
            "the current version is a newer Korvale's; update Korvale here first");
  EXPECT_EQ(put_back("arrangement:pair", {"the name"}, newer, current).error().reason,
            "this computer's kept copy is a newer Korvale's; update Korvale here first");
  EXPECT_TRUE(merge_back("arrangement:pair", newer, current, current));
  // A base that does not read costs only telling changes apart.
  auto merged = merge_back("agent-caps", "{", R"({"codex":2})", R"({"codex":3})");
  ASSERT_TRUE(merged);
  EXPECT_EQ(names_of(merged->both_changed), (Names{"codex"}));
}

}  // namespace
}  // namespace korvale_desktop::cloud::sync

/*
 * Checks reading, validating and looking up roles, mostly through tables of inputs with their
 * expected results. Parsing cases separate a document that fails as a whole from one that loads
 * with single roles set aside. The check() cases fix which message wins when several rules are
 * broken, and the last tests contrast exact matching in resolve() with the forgiving match in
 * canonical(). The rules of a role are also read on their own, as a JSON object and as an array.
 */
#include "agents/roles/roles.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace agents::roles {
namespace {

AgentRole named(std::string name, std::string instructions = "") {
  AgentRole role;
  role.name = std::move(name);
  role.instructions = std::move(instructions);
  return role;
}

TEST(RolesParse, ReadsDefaultsAndKeepsTheFirstOfClashingNames) {
  auto empty = parse("{}");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_EQ(empty->schema_version, 2u);
  EXPECT_TRUE(empty->roles.empty());

  auto doc = parse(R"({"roles":[{"name":"Tester","instructions":"test it","icon":"flask"},
                               {"name":" tester ","instructions":"other"},
                               {"name":"Reviewer"},
                               {"name":"Bare","color":null}]})");
  ASSERT_TRUE(doc) << doc.error().text();
  // Two of the four remain: " tester " clashes with "Tester" once trimmed and lower-cased, and
  // "Reviewer" is built in.
  ASSERT_EQ(doc->roles.size(), 2u);
  EXPECT_EQ(doc->roles[0].name, "Tester");
  EXPECT_EQ(doc->roles[0].instructions, "test it");
  EXPECT_EQ(doc->roles[0].icon, "flask");
  const AgentRole& bare = doc->roles[1];
  // Equality covers every field, so this also shows that a null color reads as absent and that
  // missing instructions become empty text.
  EXPECT_EQ(bare, named("Bare"));
  EXPECT_EQ(bare.rules, RoleRules{});
}

TEST(RolesParse, FailsAsAWholeOnlyWhenTheShapeIsWrong) {
  // Two inputs repeat a member the record does not know, at the top level and deep inside a role,
  // and are refused all the same. An empty array fails here as a document, although it is accepted
  // below as a role's rules.
  for (std::string_view bad : {R"({"roles":[{"instructions":"no name"}]})", R"({"roles":[{"name":"a","name":"b"}]})",
                               R"({"roles":{}})", R"({"x":1,"roles":[],"x":2})", R"({"roles":[{"name":"a","extra":{"k":1,"k":2}}]})", "[]", "{} x", R"({"roles":[{"name":"a","rules":{"read_only":1}}]})"}) {
    auto doc = parse(bad);
    EXPECT_FALSE(doc) << bad;
    if (!doc) {
      // The position must be set for each kind of failure, including repeated members, which are
      // found after the typed read has succeeded.
      EXPECT_TRUE(doc.error().position) << doc.error().text();
    }
  }
}

TEST(RoleRulesRead, ObjectOrArrayOfTwoBooleans) {
  // An array may be shorter than two values, with the rest taking defaults, but not longer.
  // Unknown members are ignored, while a number does not pass for a boolean.
  const struct {
    std::string_view text;
    std::optional<RoleRules> want;
  } cases[] = {
      {R"({"read_only":true})", RoleRules{true, false}},
      {"[false,true]", RoleRules{false, true}},
      {"{}", RoleRules{}},
      {"[]", RoleRules{}},
      {R"({"read_only":true,"other":3})", RoleRules{true, false}},
      {R"({"read_only":1})", std::nullopt},
      {"[true,true,true]", std::nullopt},
      {R"({"read_only":true,"read_only":false})", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = json::read<RoleRules>(c.text);
    if (c.want) {
      // ASSERT leaves the test here, because the next line reads the value.
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(RoleRulesDescribe, JoinsTheRulesThatAreOn) {
  EXPECT_EQ((RoleRules{true, true}).describe(), "read-only, always asks");
  EXPECT_EQ((RoleRules{true, false}).describe(), "read-only");
  EXPECT_EQ((RoleRules{false, true}).describe(), "always asks");
  EXPECT_EQ(RoleRules{}.describe(), "");
}

TEST(RoleCheck, FirstBrokenRuleGivesTheMessage) {
  const std::vector<AgentRole> stored = {named("Planner")};
  std::string forty_e;
  // U+00E9 takes two bytes in UTF-8, so the finished name is 80 bytes but 40 characters and passes
  // only if characters are counted.
  for (int i = 0; i < 40; ++i) forty_e += "\xC3\xA9";
  // The 41-character name with a tab breaks two rules and must report its length, which is tested
  // first. "\xC2\x85" is the control character U+0085, which a test of single ASCII bytes would
  // miss, and U+3000 is a wide space that trimming has to remove.
  const struct {
    std::string name;
    std::string want;  // empty: passes
    // Not compared for names that pass, so those rows leave it at its default.
    RoleError::Kind kind = RoleError::Kind::NoName;
  } cases[] = {
      {"   ", "Give the role a name.", RoleError::Kind::NoName},
      {std::string(40, 'a'), ""},
      {forty_e, ""},
      {std::string(41, 'a'), "Keep the name to 40 characters or fewer.", RoleError::Kind::NameTooLong},
      {std::string(20, 'a') + "\t" + std::string(20, 'a'), "Keep the name to 40 characters or fewer.",
       RoleError::Kind::NameTooLong},
      {"ab\tcd", "The name cannot hold line breaks or control characters.", RoleError::Kind::ControlInName},
      {"a\xC2\x85" "b", "The name cannot hold line breaks or control characters.", RoleError::Kind::ControlInName},
      {"  REVIEWER  ", "REVIEWER is a built-in role; choose another name.", RoleError::Kind::BuiltIn},
      {"planner", "There is already a role named planner.", RoleError::Kind::Taken},
      {" Planner\u3000", "There is already a role named Planner.", RoleError::Kind::Taken},
  };
  for (const auto& c : cases) {
    auto got = check(named(c.name), stored);
    if (c.want.empty()) {
      // The conditional keeps error() from being called on a result that holds a value.
      EXPECT_TRUE(got) << c.name << ": " << (got ? "" : got.error().text());
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind(), c.kind) << c.name;
      EXPECT_EQ(got.error().text(), c.want);
    }
  }
}

TEST(RoleCheck, InstructionsAreTrimmedBeforeTheLimit) {
  const std::string limit(kMaxInstructionBytes, 'i');
  // The text is 32773 bytes with its five white-space bytes and exactly 32768 once trimmed, so it
  // fits only if trimming comes before the limit. One more letter then tips it over.
  auto ok = check(named(" Tester ", "\n\n" + limit + "\n \n"), {});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->name, "Tester");
  EXPECT_EQ(ok->instructions, limit);
  auto over = check(named("Tester", limit + "i"), {});
  ASSERT_FALSE(over);
  // This kind carries no name, so an error built from the kind alone compares equal.
  EXPECT_EQ(over.error(), RoleError(RoleError::Kind::InstructionsTooLong));
  EXPECT_EQ(over.error().text(), "Keep the instructions within 32 KB.");
}

TEST(RoleResolve, BuiltInByExactNameThenLibraryThenBareName) {
  // check() would refuse this name, so the role is built directly to show that resolve() puts the
  // built-in text first even when the list holds such a role.
  AgentRole own = named("Reviewer", "mine");
  AgentRole planner = named("Planner", "plan it");
  planner.rules.read_only = true;
  const std::vector<AgentRole> roles = {own, planner};

  const ResolvedRole reviewer = resolve("Reviewer", roles);
  EXPECT_NE(reviewer.instructions, "mine");
  EXPECT_TRUE(reviewer.instructions.starts_with("You review work"));
  // Case matters here: the lower-case name matches no built-in role and comes back as typed, with
  // no instructions and the rules off.
  EXPECT_EQ(resolve("reviewer", {}), (ResolvedRole{"reviewer", "", {}}));
  EXPECT_EQ(resolve("Planner", roles), (ResolvedRole{"Planner", "plan it", {true, false}}));
  EXPECT_EQ(resolve("planner", roles), (ResolvedRole{"planner", "", {}}));
}

TEST(RoleCanonical, StoredSpellingOrNone) {
  const std::vector<AgentRole> roles = {named("Planner")};
  EXPECT_EQ(canonical("  REVIEWER ", roles), "Reviewer");
  EXPECT_EQ(canonical("builder", roles), "Builder");
  EXPECT_EQ(canonical(" planner", roles), "Planner");
  // Part of a stored name is not a match; the lengths must agree as well.
  EXPECT_EQ(canonical("plan", roles), std::nullopt);
  EXPECT_TRUE(is_built_in(" bUILDER "));
  EXPECT_FALSE(is_built_in("builders"));
}

}  // namespace
}  // namespace agents::roles

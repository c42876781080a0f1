/*
 * Checks that an OrgPolicy reads the same from text and from a parsed tree, and that what is
 * written reads back equal. A table of JSON texts goes through read_policy, and through
 * json::parse_tree followed by policy_from_tree, and both results are held against one
 * expectation. Repeated keys have a test of their own, because there the two paths differ. The
 * write tests pin the exact output first, then take policies through compact, pretty and nested
 * output and back.
 */
#include "entitlement/org_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entitlement/policy_tree.h"

namespace entitlement {
namespace {

using List = std::vector<std::string>;

// Both readers must agree on these: a value or an error whose text holds
// `error`.
struct ReadCase {
  std::string_view text;
  std::optional<OrgPolicy> policy;  // none: refused
  std::string_view error = "";
};

// Built on the first call and kept until the program ends, so the returned reference stays good. A
// case names just the members it sets; the rest keep their defaults.
const std::vector<ReadCase>& read_cases() {
  // An array is read by position: ["acme",["codex","claude_code"]] fills org_id and
  // allowed_presets and leaves the other six at their defaults, while nine values are one more
  // than the record has fields. Null means absent only where the member is an optional, so org_id
  // and the bool refuse it. Keys match by exact case, so "Org_Id" is skipped as unknown and org_id
  // stays "acme".
  static const std::vector<ReadCase> cases = {
      {"{}", OrgPolicy{}},
      {"[]", OrgPolicy{}},
      {R"({"allowed_presets":[]})", OrgPolicy{.allowed_presets = List{}}},
      {R"({"allowed_presets":null})", OrgPolicy{}},
      {R"({"remote_hosts":[]})", OrgPolicy{.remote_hosts = List{}}},
      {R"({"allowed_models":["B"," a","B"]})", OrgPolicy{.allowed_models = List{"B", " a", "B"}}},
      {R"({"max_telemetry":"heartbeat"})", OrgPolicy{.max_telemetry = TelemetryCap::Heartbeat}},
      {R"({"max_telemetry":null})", OrgPolicy{}},
      {R"({"max_telemetry":"Off"})", std::nullopt,
       "unknown variant `Off`, expected one of `off`, `heartbeat`, `usage`"},
      {R"({"max_telemetry":"none"})", std::nullopt, "unknown variant `none`"},
      {R"({"max_telemetry":{"off":null}})", std::nullopt, "invalid type: map"},
      {R"({"org_id":null})", std::nullopt, "invalid type: null"},
      {R"({"sandbox_required_for_skip":null})", std::nullopt, "invalid type: null"},
      {R"({"update_channel":null,"forbid_raw_input":true})", OrgPolicy{.forbid_raw_input = true}},
      {R"({"allowed_presets":["codex",1]})", std::nullopt, "invalid type: integer `1`"},
      {R"({"allowed_presets":"codex"})", std::nullopt, "invalid type: string"},
      {R"({"org_id":"acme","audit_export":{"otlp_logs_url":"https://c"},"Org_Id":"x","deep":{"a":[{"b":{}}]}})",
       OrgPolicy{.org_id = "acme"}},
      {R"(["acme",["codex","claude_code"]])",
       OrgPolicy{.org_id = "acme", .allowed_presets = List{"codex", "claude_code"}}},
      {R"(["o",null,true,["h"],"beta",["m"],"off",true])", OrgPolicy{.org_id = "o",
                                                                     .sandbox_required_for_skip = true,
                                                                     .remote_hosts = List{"h"},
                                                                     .update_channel = "beta",
                                                                     .allowed_models = List{"m"},
                                                                     .max_telemetry = TelemetryCap::Off,
                                                                     .forbid_raw_input = true}},
      {R"(["o",null,false,null,null,null,null,false,null])", std::nullopt, "invalid length 9"},
      {R"("acme")", std::nullopt, "invalid type: string"},
      {"null", std::nullopt, "invalid type: null"},
  };
  return cases;
}

TEST(OrgPolicyRead, TextAndParsedJsonFollowTheSameRules) {
  for (const ReadCase& c : read_cases()) {
    const auto from_text = read_policy(c.text);
    auto tree = json::parse_tree(c.text);
    // Refused cases must still be well-formed JSON: the refusal has to come from the policy's
    // rules, not from the parser.
    ASSERT_TRUE(tree) << c.text;
    const auto from_tree = policy_from_tree(*tree);
    for (const auto* read : {&from_text, &from_tree}) {
      if (c.policy) {
        // ASSERT leaves the test on failure, before the next line dereferences a result that holds
        // no policy.
        ASSERT_TRUE(*read) << c.text << ": " << read->error().text();
        EXPECT_EQ(**read, *c.policy) << c.text;
      } else {
        ASSERT_FALSE(*read) << c.text;
        EXPECT_NE(read->error().message.find(c.error), std::string::npos) << c.text << ": " << read->error().text();
      }
    }
  }
}

TEST(OrgPolicyRead, ARepeatedKeyIsRefusedFromTextAndTheLaterOneWinsFromParsedJson) {
  struct Case {
    std::string_view text;
    OrgPolicy from_tree;
  };
  // Equal values do not excuse a repeat: the first text is refused though both lists are the same.
  // In the second, the later null replaces ["a"] in the tree, so the policy ends with no list at
  // all.
  const std::vector<Case> cases = {
      {R"({"allowed_models":["a"],"allowed_models":["a"]})", OrgPolicy{.allowed_models = List{"a"}}},
      {R"({"allowed_models":["a"],"org_id":"o","allowed_models":null})", OrgPolicy{.org_id = "o"}},
      {R"({"max_telemetry":"heartbeat","max_telemetry":"usage"})", OrgPolicy{.max_telemetry = TelemetryCap::Usage}},
  };
  for (const Case& c : cases) {
    const auto from_text = read_policy(c.text);
    ASSERT_FALSE(from_text) << c.text;
    EXPECT_NE(from_text.error().text().find("duplicate field `"), std::string::npos) << from_text.error().text();
    EXPECT_TRUE(from_text.error().position) << "a text error says where";
    const auto from_tree = policy_from_tree(*json::parse_tree(c.text));
    ASSERT_TRUE(from_tree) << c.text << ": " << from_tree.error().text();
    EXPECT_EQ(*from_tree, c.from_tree) << c.text;
  }
}

TEST(OrgPolicyWrite, EveryKeyIsWrittenInOrderWithAbsentOnesAsNull) {
  EXPECT_EQ(json::write(OrgPolicy{}),
            R"({"org_id":"","allowed_presets":null,"sandbox_required_for_skip":false,"remote_hosts":null,)"
            R"("update_channel":null,"allowed_models":null,"max_telemetry":null,"forbid_raw_input":false})");
  // Sets every member away from its default. The empty allowed_presets must come out as [], not
  // null, or a reader would take "allows nothing" for "no restriction".
  const OrgPolicy full{.org_id = "acme",
                       .allowed_presets = List{},
                       .sandbox_required_for_skip = true,
                       .remote_hosts = List{"*.example.com", "build"},
                       .update_channel = "beta",
                       .allowed_models = List{"gpt-5"},
                       .max_telemetry = TelemetryCap::Heartbeat,
                       .forbid_raw_input = true};
  EXPECT_EQ(json::write(full),
            R"({"org_id":"acme","allowed_presets":[],"sandbox_required_for_skip":true,)"
            R"("remote_hosts":["*.example.com","build"],"update_channel":"beta","allowed_models":["gpt-5"],)"
            R"("max_telemetry":"heartbeat","forbid_raw_input":true})");
}

TEST(OrgPolicyWrite, WhatIsWrittenReadsBackEqualKeepingNoListApartFromAnEmptyList) {
  // Covers states that are easy to merge or tidy away: empty lists beside absent ones, Off beside
  // no cap, a repeated entry, and a host with a leading space and capitals.
  const std::vector<OrgPolicy> policies = {
      OrgPolicy{},
      OrgPolicy{.allowed_presets = List{}, .remote_hosts = List{}, .allowed_models = List{}},
      OrgPolicy{.allowed_presets = List{"codex", "codex"}, .max_telemetry = TelemetryCap::Off},
      OrgPolicy{.org_id = "o",
                .remote_hosts = List{" Build.Example.COM"},
                .update_channel = "",
                .max_telemetry = TelemetryCap::Usage},
  };
  for (const OrgPolicy& policy : policies) {
    const std::string compact = json::write(policy);
    for (const std::string& text : {compact, json::write_pretty(policy)}) {
      const auto back = read_policy(text);
      ASSERT_TRUE(back) << text << ": " << back.error().text();
      EXPECT_EQ(*back, policy) << text;
      const auto from_tree = policy_from_tree(*json::parse_tree(text));
      ASSERT_TRUE(from_tree) << text;
      EXPECT_EQ(*from_tree, policy) << text;
    }
  }
}

// Inside a larger pretty document, as a team file holds it.
TEST(OrgPolicyWrite, ANestedPolicyInAPrettyDocumentReadsBack) {
  const OrgPolicy policy{.org_id = "acme", .allowed_models = List{}};
  std::string text;
  json::Writer w(text, /*pretty=*/true);
  w.begin_object();
  w.key("policy");
  json::write_to(w, policy);
  w.end_object();
  // Four spaces are two levels of two-space indent, the outer object and the policy, so the nested
  // policy must carry on from the writer's depth. The empty list stays on one line as [].
  EXPECT_NE(text.find("\n    \"allowed_models\": [],\n"), std::string::npos) << text;
  const auto tree = json::parse_tree(text);
  ASSERT_TRUE(tree);
  const auto back = policy_from_tree(tree->at("policy"));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, policy);
}

TEST(OrgPolicy, ACloneSharesNothingWithTheOriginal) {
  const OrgPolicy original{.allowed_presets = List{"codex"}};
  OrgPolicy copy = original.clone();
  copy.allowed_presets->push_back("claude_code");
  // An optional equals a plain list only when it holds a value and that value matches, so this
  // also shows the original still has its list.
  EXPECT_EQ(original.allowed_presets, List{"codex"});
}

}  // namespace
}  // namespace entitlement

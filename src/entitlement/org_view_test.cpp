/*
 * Tests how organisation views, invitations and shared documents are read from JSON, and how a
 * view is written. One table of small variations on a valid view runs through both the text reader
 * and the tree reader, which must agree on whether each one reads. Repeated keys and trailing
 * bytes are tried on text alone. A filled view is then written and read back to show that nothing
 * is lost.
 */
#include "entitlement/org_view.h"

#include <gtest/gtest.h>

#include <string>

namespace entitlement::org {
namespace {

constexpr std::string_view kSmallest = R"({"id":"o1","name":"Acme","role":"owner","members":[],"policy":{}})";

TEST(OrgView, SmallestViewReadsWithEmptyPartsAndWritesOnlyItsKeys) {
  auto view = read_view(kSmallest);
  ASSERT_TRUE(view) << view.error().text();
  EXPECT_TRUE(view->invites.empty());
  EXPECT_TRUE(view->domains.empty());
  EXPECT_FALSE(view->directory);
  EXPECT_FALSE(view->sso);
  // The invites key is written though the list is empty because its field has Default alone, while
  // domains (OmitEmpty), directory and sso (OmitAbsent) leave no key. The policy is written whole
  // even though it was read from {}.
  EXPECT_EQ(write_view(*view),
            "{\n  \"id\": \"o1\",\n  \"name\": \"Acme\",\n  \"role\": \"owner\",\n  \"members\": [],\n  \"invites\": [],\n"
            "  \"policy\": {\n    \"org_id\": \"\",\n    \"allowed_presets\": null,\n"
            "    \"sandbox_required_for_skip\": false,\n    \"remote_hosts\": null,\n    \"update_channel\": null,\n"
            "    \"allowed_models\": null,\n    \"max_telemetry\": null,\n    \"forbid_raw_input\": false\n  }\n}");
}

struct Case {
  std::string_view name;
  std::string_view text;
  bool reads;
};

TEST(OrgView, ReadingRulesOverTextAndTree) {
  // 4294967296 is 2^32, one more than the uint32_t users can hold. An array may stop early only if
  // the fields left over have defaults: ["i","c",3] reads as an SsoView lacking just redirect_uri,
  // but an invite of two values lacks expires_at. {"member":null} is taken as a role because
  // OrgRole, unlike TelemetryCap, is not limited to strings. The bad member has no joined_at.
  const Case cases[] = {
      {"no members", R"({"id":"o","name":"n","role":"owner","policy":{}})", false},
      {"no policy", R"({"id":"o","name":"n","role":"owner","members":[]})", false},
      {"invites null", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"invites":null})", false},
      {"domains null", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"domains":null})", false},
      {"sso null", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"sso":null,"directory":null})", true},
      {"unknown keys", R"({"id":"o","x":{"y":[1]},"name":"n","role":"admin","members":[],"policy":{}})", true},
      {"role capital", R"({"id":"o","name":"n","role":"Owner","members":[],"policy":{}})", false},
      {"role as object", R"({"id":"o","name":"n","role":{"member":null},"members":[],"policy":{}})", true},
      {"role object with value", R"({"id":"o","name":"n","role":{"member":1},"members":[],"policy":{}})", false},
      {"users negative",
       R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"directory":{"since":1,"users":-1,"active":0,"waiting":0}})",
       false},
      {"users too big",
       R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"directory":{"since":1,"users":4294967296,"active":0,"waiting":0}})",
       false},
      {"since fraction",
       R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"directory":{"since":1.5,"users":1,"active":0,"waiting":0}})",
       false},
      {"invite as array", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"invites":[["a@x","member",5]]})",
       true},
      {"invite short array", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"invites":[["a@x","member"]]})",
       false},
      {"sso three values", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"sso":["i","c",3]})", true},
      {"sso five values", R"({"id":"o","name":"n","role":"owner","members":[],"policy":{},"sso":["i","c",3,"r","x"]})",
       false},
      {"bad member", R"({"id":"o","name":"n","role":"owner","members":[{"account_id":"a","email":"e","role":"member"}],"policy":{}})",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_view(c.text).has_value(), c.reads) << c.name;
    auto tree = json::parse_tree(c.text);
    // Each text must parse as JSON, so that a failed read is the record's refusal and not a syntax
    // error.
    ASSERT_TRUE(tree) << c.name;
    EXPECT_EQ(view_from_tree(*tree).has_value(), c.reads) << c.name;
  }
}

TEST(OrgView, TextRefusesRepeatsAndTrailingBytes) {
  EXPECT_FALSE(read_view(R"({"id":"o","id":"p","name":"n","role":"owner","members":[],"policy":{}})"));
  // Bytes after the value are refused unless they are whitespace, as the next line shows.
  EXPECT_FALSE(read_view(std::string(kSmallest) + " x"));
  EXPECT_TRUE(read_view(std::string(" \n") + std::string(kSmallest) + "\r\n\t"));
}

TEST(OrgView, WrittenViewReadsBackWhole) {
  OrgView view;
  view.id = "o1";
  view.name = "Zoë's";
  view.role = OrgRole::Admin;
  // joined_at is signed, so -3 must survive the trip.
  view.members = {{"a1", "ann@acme.test", OrgRole::Owner, 10}, {"a2", "bo@acme.test", OrgRole::Member, -3}};
  view.invites = {{"cy@acme.test", OrgRole::Admin, 99}};
  // Present but empty, so the final comparison fails if it comes back as no list.
  view.policy.allowed_presets = std::vector<std::string>{};
  view.policy.max_telemetry = TelemetryCap::Heartbeat;
  view.directory = DirectoryView{1, 4, 3, 1};
  view.domains = {{"acme.test", false, "_korvale.acme.test", "korvale-verify=1"}};
  view.sso = SsoView{"https://id.acme.test", "cid", 7, ""};
  const std::string text = write_view(view);
  // redirect_uri has a default for reading but no omit flag, so its key is written whatever it
  // holds.
  EXPECT_NE(text.find("\"redirect_uri\": \"\""), std::string::npos);
  EXPECT_NE(text.find("Zoë"), std::string::npos);
  auto back = read_view(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, view);
}

TEST(OrgView, InvitationsAndSharedDocuments) {
  auto list = json::parse_tree(R"([{"org_id":"o","org":"Acme","role":"member","expires_at":1}])");
  auto invitations = invitations_from_tree(*list);
  ASSERT_TRUE(invitations);
  ASSERT_EQ(invitations->size(), 1u);
  EXPECT_FALSE((*invitations)[0].directory);
  // One entry without org_id fails the whole list; no partial result is returned.
  EXPECT_FALSE(invitations_from_tree(*json::parse_tree(R"([{"org":"Acme","role":"member","expires_at":1}])")));
  EXPECT_FALSE(invitations_from_tree(*json::parse_tree(R"({"org_id":"o"})")));
  auto doc = shared_doc_from_tree(*json::parse_tree(R"({"name":"role:r","updated_ms":5,"body":"{}","by":"ann","seq":2,"x":1})"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->seq, 2u);
  // updated_ms is unsigned, so -5 is refused rather than wrapped to a huge time.
  EXPECT_FALSE(shared_doc_from_tree(*json::parse_tree(R"({"name":"role:r","updated_ms":-5,"body":"","by":"","seq":2})")));
}

}  // namespace
}  // namespace entitlement::org

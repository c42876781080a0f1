// The organisation calls over the stand-in: the exact request each sends
// (method, escaped path, body) and what each kind of answer gives.
#include <gtest/gtest.h>

#include <functional>

#include "account/client.h"
#include "account/addresses.h"
#include "account/sign_in.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

using account::Client;
using entitlement::org::OrgRole;

// Signs in as a user would: beginning makes the service write its mail to dir/mail under the
// address, and that text is handed back to finish. The order is fixed, since the file and the
// request id both come from the first step. Failures are recorded without an assertion that
// returns, because those cannot be used in a function with a result.
std::string sign_in(const Client& client, const std::filesystem::path& dir, const std::string& email) {
  auto start = account::begin_sign_in(client, email, std::nullopt);
  if (!start) {
    ADD_FAILURE() << start.error().message();
    return "";
  }
  auto session = account::finish_sign_in(client, email, start->request,
                                         test_support::read_text(dir / "mail" / email), "dev-" + email, "box");
  EXPECT_TRUE(session) << session.error().message();
  return session.value_or("");
}

// Drops the value and keeps success or the error's message, so calls with different answer types
// fit one table.
template <typename T>
std::string outcome(const std::expected<T, account::AccountError>& value) {
  return value ? "ok" : value.error().message();
}

class OrgCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    // The client is made after the start, when the service's address is known. Ann signs in here
    // and becomes an owner in the tests that create an organisation.
    client_ = Client::with_redirects(service_.url(), "1.2.3", 10);
    owner_ = sign_in(client_, dir_.path(), "ann@acme.test");
  }

  test_support::TempDir dir_;
  cloud_standin::Service service_{cloud_standin::Options{.dir = dir_.path()}};
  Client client_;
  std::string owner_;
};

// The rows share one service and run in order, and later ones rest on earlier ones: "create twice"
// needs the first create, verifying needs the domain added, and the owner's refused leave needs
// the organisation still there.
TEST_F(OrgCalls, EachCallSendsItsRequestAndReadsItsAnswer) {
  entitlement::OrgPolicy policy;
  policy.allowed_presets = std::vector<std::string>{"codex"};
  policy.max_telemetry = entitlement::TelemetryCap::Off;
  struct Row {
    const char* name;
    // The call is stored, not made, while the table is built. It runs in the loop, after the
    // service's record of requests has been cleared.
    std::function<std::string()> call;
    std::string outcome;
    std::string method;  // empty: nothing may be sent
    std::string target;
    std::string body;
  };
  const Client& c = client_;
  const std::string& s = owner_;
  // Bodies are compared as exact text, so field order counts and unset policy fields must appear
  // as null. A POST with nothing to say still sends {}. Ids are escaped as one segment: "org 1?#"
  // becomes org%201%3F%23, and ".." becomes %2E%2E so that it cannot climb the path. A shared
  // document's body travels as a string, so its own quotes are escaped. A text that is not a
  // domain is refused before a request is made, while a stale session is sent and refused by the
  // service.
  const std::vector<Row> rows = {
      {"create", [&] { return outcome(c.create_org(s, "Acme")); }, "ok", "POST", "/v1/orgs", R"({"name":"Acme"})"},
      {"create twice", [&] { return outcome(c.create_org(s, "Acme")); }, "you are in an organisation already", "POST",
       "/v1/orgs", R"({"name":"Acme"})"},
      {"org", [&] { return outcome(c.org(s)); }, "ok", "GET", "/v1/org", ""},
      {"invite", [&] { return outcome(c.invite(s, "bo@acme.test", OrgRole::Member)); }, "ok", "POST", "/v1/org/invites",
       R"({"email":"bo@acme.test","role":"member"})"},
      {"revoke nobody", [&] { return outcome(c.revoke_invite(s, "cy@acme.test")); }, "nobody is invited at that address",
       "POST", "/v1/org/invites/revoke", R"({"email":"cy@acme.test"})"},
      {"invitations", [&] { return outcome(c.invitations(s)); }, "ok", "GET", "/v1/org/invitations", ""},
      {"accept unknown", [&] { return outcome(c.accept_invitation(s, "org 1?#")); }, "that invitation is not open",
       "POST", "/v1/org/invitations/org%201%3F%23/accept", "{}"},
      {"decline unknown", [&] { return outcome(c.decline_invitation(s, "..")); }, "that invitation is not open",
       "DELETE", "/v1/org/invitations/%2E%2E", ""},
      {"remove unknown", [&] { return outcome(c.remove_member(s, "a?b#c")); }, "no such member", "DELETE",
       "/v1/org/members/a%3Fb%23c", ""},
      {"role unknown", [&] { return outcome(c.set_member_role(s, "acct_x", OrgRole::Admin)); }, "no such member", "PUT",
       "/v1/org/members/acct_x", R"({"role":"admin"})"},
      {"domain", [&] { return outcome(c.domain_add(s, "acme.test")); }, "ok", "POST", "/v1/org/domains",
       R"({"domain":"acme.test"})"},
      {"domain not a domain", [&] { return outcome(c.domain_add(s, "acme.test/../x")); },
       std::string(account::kNotADomain), "", "", ""},
      {"verify before the record", [&] { return outcome(c.domain_verify(s, "acme.test")); },
       "the TXT record is not there yet", "POST", "/v1/org/domains/acme.test/verify", "{}"},
      {"verify not a domain", [&] { return outcome(c.domain_verify(s, "a..b")); }, std::string(account::kNotADomain),
       "", "", ""},
      {"sso", [&] { return outcome(c.sso_enable(s, "https://id.acme.test", "cid", "shh")); }, "ok", "POST",
       "/v1/org/sso", R"({"issuer":"https://id.acme.test","client_id":"cid","client_secret":"shh"})"},
      {"sso refused", [&] { return outcome(c.sso_enable(s, "http://id", "cid", "shh")); },
       "the issuer is an https address", "POST", "/v1/org/sso",
       R"({"issuer":"http://id","client_id":"cid","client_secret":"shh"})"},
      {"sso off", [&] { return outcome(c.sso_disable(s)); }, "ok", "DELETE", "/v1/org/sso", ""},
      {"directory", [&] { return outcome(c.directory_enable(s)); }, "ok", "POST", "/v1/org/directory", "{}"},
      {"directory off", [&] { return outcome(c.directory_disable(s)); }, "ok", "DELETE", "/v1/org/directory", ""},
      {"policy", [&] { return outcome(c.set_org_policy(s, policy)); }, "ok", "PUT", "/v1/org/policy",
       R"({"org_id":"","allowed_presets":["codex"],"sandbox_required_for_skip":false,"remote_hosts":null,)"
       R"("update_channel":null,"allowed_models":null,"max_telemetry":"off","forbid_raw_input":false})"},
      {"share", [&] { return outcome(c.shared_put(s, "role:rev", 5, "{\"a\":1}")); }, "ok", "PUT",
       "/v1/org/shared/role:rev", R"({"updated_ms":5,"body":"{\"a\":1}"})"},
      {"feed", [&] { return outcome(c.shared_list(s, 0)); }, "ok", "GET", "/v1/org/shared?since=0", ""},
      {"domain remove", [&] { return outcome(c.domain_remove(s, "acme.test")); }, "ok", "DELETE",
       "/v1/org/domains/acme.test", ""},
      {"leave as owner", [&] { return outcome(c.send_session(s, "POST", "/v1/org/leave", std::nullopt)); },
       "the owner hands the organisation on before leaving", "POST", "/v1/org/leave", "{}"},
      {"stale session", [&] { return outcome(c.org("sess_gone")); }, "you are not signed in", "GET", "/v1/org", ""},
  };
  for (const Row& row : rows) {
    // Clears the requests of the sign-in and of earlier rows, so what is received below belongs to
    // this row alone.
    service_.forget();
    EXPECT_EQ(row.call(), row.outcome) << row.name;
    const auto got = service_.received();
    // For a row without a method, the refusal must come from the client itself, with no request at
    // all.
    if (row.method.empty()) {
      EXPECT_TRUE(got.empty()) << row.name;
      continue;
    }
    // Exactly one request: a retry or an extra lookup would fail here. It is an ASSERT because the
    // lines below read got[0].
    ASSERT_EQ(got.size(), 1u) << row.name;
    EXPECT_EQ(got[0].method, row.method) << row.name;
    // The target is compared with its escapes still in place, which is how the raw path was sent.
    EXPECT_EQ(got[0].target, row.target) << row.name;
    EXPECT_EQ(got[0].body, row.body) << row.name;
  }
}

TEST_F(OrgCalls, AnswersAreReadAsTheirRecords) {
  // The outer value says the call worked and the inner one says whether there is an organisation,
  // so value() gives nullopt here and does not throw.
  EXPECT_EQ(client_.org(owner_).value(), std::nullopt);  // 404: no organisation, not an error
  auto made = client_.create_org(owner_, "Acme");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->role, OrgRole::Owner);
  ASSERT_EQ(made->members.size(), 1u);
  EXPECT_EQ(made->members[0].email, "ann@acme.test");

  auto claimed = client_.domain_add(owner_, "acme.test");
  ASSERT_TRUE(claimed);
  ASSERT_EQ(claimed->domains.size(), 1u);
  // A reference into claimed, which stays unchanged to the end of the test.
  const auto& domain = claimed->domains[0];
  EXPECT_FALSE(domain.verified);
  // Published as the owner would, the record verifies the domain.
  std::filesystem::create_directories(dir_ / "dns");
  test_support::write_file(dir_ / "dns" / domain.record_name, domain.record_value);
  EXPECT_TRUE(client_.domain_verify(owner_, "acme.test").value().domains.at(0).verified);

  auto directory = client_.directory_enable(owner_);
  ASSERT_TRUE(directory);
  EXPECT_FALSE(directory->token.empty());
  EXPECT_EQ(directory->path, "/scim/v2");

  // The stored copy has time 10. The put with time 9 succeeds as a call, but its answer is still
  // "one" at 10, so a caller has to read the answer to learn which copy won.
  auto first = client_.shared_put(owner_, "role:rev", 10, "one");
  ASSERT_TRUE(first);
  // An older copy is not taken: the answer is what the service holds.
  auto older = client_.shared_put(owner_, "role:rev", 9, "two");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->body, "one");
  EXPECT_EQ(older->updated_ms, 10u);

  auto page = client_.shared_list(owner_, 0);
  // Both layers are checked: the call may fail, and a call that worked may hold no page because
  // the feed was reset.
  ASSERT_TRUE(page && *page);
  ASSERT_EQ((*page)->docs.size(), 1u);
  // With a single document the cursor equals its seq, the point from which a next call would go
  // on.
  EXPECT_EQ((*page)->cursor, (*page)->docs[0].seq);
  EXPECT_FALSE((*page)->more);
  service_.reset_feed();
  // A reset feed is told apart from a failure: the call succeeds but holds no page, even when
  // asked from 0.
  EXPECT_EQ(client_.shared_list(owner_, 0).value(), std::nullopt);  // 409: the feed was reset
}

TEST_F(OrgCalls, AMemberIsRefusedWhatOnlyAnOwnerOrAdminMayDo) {
  auto made = client_.create_org(owner_, "Acme");
  ASSERT_TRUE(made);
  // The invitation is made before Bo has signed in, so it is tied to the mail address and found by
  // the session that address later gets.
  ASSERT_TRUE(client_.invite(owner_, "bo@acme.test", OrgRole::Member));
  const std::string member = sign_in(client_, dir_.path(), "bo@acme.test");
  auto invitations = client_.invitations(member);
  ASSERT_TRUE(invitations);
  ASSERT_EQ(invitations->size(), 1u);
  EXPECT_EQ((*invitations)[0].org, "Acme");
  // The organisation's id comes from the invitation itself; Bo has no other way to know it before
  // joining.
  auto joined = client_.accept_invitation(member, (*invitations)[0].org_id);
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->role, OrgRole::Member);

  EXPECT_EQ(outcome(client_.sso_enable(member, "https://id.acme.test", "c", "s")),
            "only the organisation's owner can do that");
  // The target is the owner's own account, so the refusal is about who asks and not about an
  // unknown member.
  EXPECT_EQ(outcome(client_.set_member_role(member, made->members[0].account_id, OrgRole::Member)),
            "only the organisation's owner can do that");
  // The wording differs from the two refusals above because this right extends to admins.
  EXPECT_EQ(outcome(client_.set_org_policy(member, {})), "only an owner or an admin can do that");
  // A plain member may leave, where the owner in the table test was refused. Afterwards the same
  // session still works and finds no organisation.
  EXPECT_EQ(outcome(client_.send_session(member, "POST", "/v1/org/leave", std::nullopt)), "ok");
  EXPECT_EQ(client_.org(member).value(), std::nullopt);
}

TEST(OrgCallsMalformed, AnswersThatDoNotFitAreBadAnswers) {
  test_support::TempDir dir;
  cloud_standin::Service service(cloud_standin::Options{.dir = dir.path(), .malformed = true});
  ASSERT_TRUE(service.start());
  const Client c = Client::with_redirects(service.url(), "1", 10);
  // Signing in has to work even with malformed answers switched on, since the calls below need a
  // session.
  const std::string s = sign_in(c, dir.path(), "ann@acme.test");
  const std::string bad = "the service sent an answer this version does not understand";
  // Each of these answers arrives with the wrong shape, and the client must report it, not fill in
  // defaults.
  EXPECT_EQ(outcome(c.org(s)), bad);
  EXPECT_EQ(outcome(c.create_org(s, "Acme")), bad);
  EXPECT_EQ(outcome(c.invitations(s)), bad);  // an object, not a list
  EXPECT_EQ(outcome(c.directory_enable(s)), bad);  // no token
  EXPECT_EQ(outcome(c.shared_put(s, "role:x", 1, "b")), bad);
  EXPECT_EQ(outcome(c.shared_list(s, 0)), bad);  // no cursor
  EXPECT_EQ(outcome(c.decline_invitation(s, "o")), "ok");  // the answer is not looked at
}

TEST(OrgCallsDomains, OnlyMailDomainsAreSent) {
  // A mail domain needs a dot as well as the right syntax, which is why "com" stands in the list
  // of refused ones below.
  for (const char* good : {"example.com", "a-b.co.uk", "x1.y2"}) {
    EXPECT_TRUE(account::domain_syntax(good) && std::string_view(good).find('.') != std::string_view::npos) << good;
  }
  // A request to this port would fail as unreachable, with another message. Getting kNotADomain
  // therefore shows that the check runs before any connection is tried.
  const Client c = Client::with_redirects("http://127.0.0.1:1", "1", 10);  // nothing listens: nothing may be sent
  for (const char* bad : {"", "com", "example.com.", ".example.com", "-a.com", "a..com", "a b.com", "a/b.com",
                          "exämple.com"}) {
    // The refused names have no dot, a dot at either end or two in a row, a label starting with a
    // hyphen, a space, a slash or a letter outside ASCII. Adding and removing share the rule.
    EXPECT_EQ(outcome(c.domain_add("s", bad)), account::kNotADomain) << bad;
    EXPECT_EQ(outcome(c.domain_remove("s", bad)), account::kNotADomain) << bad;
  }
}

}  // namespace

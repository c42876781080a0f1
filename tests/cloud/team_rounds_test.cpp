// The desktop's team side against the stand-in: rounds that follow the
// account in and out of an organisation, actions refused by the service,
// and the organisation's policy reaching the launch check.
#include <gtest/gtest.h>

#include "account/session.h"
#include "account/sign_in.h"
#include "korvale-desktop/cloud/sign_in/sheet/local_account.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/cloud/team/team.h"
#include "service.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace team = korvale_desktop::cloud::team;
using account::Client;
using entitlement::org::OrgRole;
using Kind = team::TeamError::Kind;

// An action's refusal as the sheet sees it: its kind and its sentence.
std::optional<std::pair<Kind, std::string>> refusal(const std::expected<void, team::TeamError>& done) {
  if (done) return std::nullopt;
  return std::pair(done.error().kind(), done.error().text());
}

class MemorySession final : public account::SessionStore {
 public:
  std::expected<std::optional<std::string>, account::AccountError> get() override { return value; }
  std::expected<void, account::AccountError> set(std::string_view session) override {
    value = std::string(session);
    return {};
  }
  std::expected<void, account::AccountError> delete_() override {
    value.reset();
    return {};
  }
  std::expected<void, account::AccountError> available() override { return {}; }
  bool locked() override { return is_locked; }
  std::optional<std::string> value;
  bool is_locked = false;
};

std::string sign_in(const Client& client, const fs::path& dir, const std::string& email) {
  auto start = account::begin_sign_in(client, email, std::nullopt);
  if (!start) {
    ADD_FAILURE() << start.error().message();
    return "";
  }
  auto session = account::finish_sign_in(client, email, start->request,
                                         test_support::read_text(dir / "mail" / email), "dev-" + email, "box");
  EXPECT_TRUE(session);
  return session.value_or("");
}

// What the launch check of the desktop's policy says of the preset.
std::string launch(korvale_desktop::crew::policy::Policy& policy, std::string preset) {
  auto refusal = policy.effective().check_launch({.preset = std::move(preset)});
  return refusal.value_or("allowed");
}

// The whole life of one desktop's team state, in order.
TEST(TeamRounds, FollowTheAccountThroughAnOrganisation) {
  // The desktop's policy, which the team side publishes to, as start-up
  // hands it to the workbench (here with no managed policy).
  korvale_desktop::crew::policy::Policy policy;
  const auto org = std::make_shared<korvale_desktop::cloud::team::Team>();
  // Before the team side starts: nothing is offered.
  EXPECT_EQ(org->available(), std::string(korvale_desktop::cloud::team::kNoService));
  EXPECT_EQ(refusal(org->sso_off()), std::pair(Kind::SignedOut, std::string(team::kSignInFirst)));
  EXPECT_FALSE(org->can_share());

  test_support::TempDir service_dir;
  test_support::TempDir state;
  cloud_standin::Service service(cloud_standin::Options{.dir = service_dir.path()});
  ASSERT_TRUE(service.start());
  const Client client = Client::with_redirects(service.url(), "1", 10);
  const std::string ann = sign_in(client, service_dir.path(), "ann@acme.test");
  auto acme = client.create_org(ann, "Acme");
  ASSERT_TRUE(acme);
  entitlement::OrgPolicy codex_only;
  codex_only.allowed_presets = std::vector<std::string>{"codex"};
  ASSERT_TRUE(client.set_org_policy(ann, codex_only));
  ASSERT_TRUE(client.invite(ann, "bo@acme.test", OrgRole::Member));

  auto store = std::make_unique<MemorySession>();
  MemorySession& session = *store;
  session.value = sign_in(client, service_dir.path(), "bo@acme.test");
  auto local = std::make_shared<korvale_desktop::cloud::sign_in::LocalAccount>(state.path(), "dev");
  ASSERT_TRUE(local->save_profile({"acct_bo", "bo@acme.test", std::nullopt}));
  org->start(state.path(), service.url(), std::make_shared<account::Account>(client, std::move(store)),
             {.effective = [local] { return local->effective(korvale_desktop::cloud::sign_in::now_seconds()); },
              .publish = [&policy](const entitlement::Effective& e) { policy.publish(e); },
              .refused = {},
              .reload_roles = {},
              .start_thread = false});
  EXPECT_EQ(org->available(), std::nullopt);  // no round has answered yet
  EXPECT_EQ(org->service_url(), service.url());

  // Signed in, in no organisation: the invitation shows.
  org->round();
  auto status = org->status();
  EXPECT_TRUE(status.checked && status.signed_in);
  EXPECT_FALSE(status.org);
  ASSERT_EQ(status.invitations.size(), 1u);
  EXPECT_EQ(status.invitations[0].org, "Acme");
  EXPECT_EQ(launch(policy, "claude_code"), "allowed");

  // Joining brings the organisation's policy to the launch check.
  ASSERT_EQ(org->act([&](const Client& c, std::string_view s) -> std::expected<void, account::AccountError> {
    auto view = c.accept_invitation(s, acme->id);
    if (!view) return std::unexpected(view.error());
    return {};
  }),
            (std::expected<void, team::TeamError>{}));
  status = org->status();
  ASSERT_TRUE(status.org);
  EXPECT_EQ(status.org->role, OrgRole::Member);
  EXPECT_TRUE(status.invitations.empty());
  EXPECT_EQ(launch(policy, "claude_code"), "your organisation does not allow claude_code agents");
  EXPECT_EQ(launch(policy, "codex"), "allowed");
  EXPECT_EQ(launch(policy, "shell"), "allowed");

  // A member is refused what only an owner or admin may do, in the service's words.
  EXPECT_FALSE(org->can_share());
  EXPECT_EQ(refusal(org->sso_off()),
            std::pair(Kind::Account, std::string("only the organisation's owner can do that")));
  EXPECT_EQ(refusal(org->set_role(acme->members[0].account_id, OrgRole::Member)),
            std::pair(Kind::Account, std::string("only the organisation's owner can do that")));
  EXPECT_EQ(org->share("role:mine", "{}"), std::unexpected(std::string("only an owner or an admin can do that")));

  // A policy changed at the service holds from the next round on.
  entitlement::OrgPolicy claude_only;
  claude_only.allowed_presets = std::vector<std::string>{"claude_code"};
  ASSERT_TRUE(client.set_org_policy(ann, claude_only));
  ASSERT_TRUE(client.shared_put(ann, "role:reviewer", 1, R"({"name":"Reviewer"})"));
  org->round();
  EXPECT_EQ(launch(policy, "codex"), "your organisation does not allow codex agents");
  EXPECT_EQ(launch(policy, "claude_code"), "allowed");
  EXPECT_TRUE(fs::exists(state / "team" / "roles" / "reviewer.json"));

  // A locked keychain: the round says so and keeps what it had.
  session.is_locked = true;
  org->round();
  status = org->status();
  EXPECT_EQ(status.error, std::string(korvale_desktop::cloud::team::kKeychainUnread) + secrets::kLockedText);
  EXPECT_TRUE(status.org);
  EXPECT_EQ(refusal(org->sso_off()), std::pair(Kind::Keychain, *status.error));
  session.is_locked = false;

  // Signed in as the owner: sharing is offered, and a newer copy at the
  // service keeps its place.
  session.value = ann;
  org->round();
  EXPECT_TRUE(org->can_share());
  EXPECT_EQ(org->status().error, std::nullopt);
  EXPECT_EQ(org->share("role:mine", R"({"name":"Mine"})"), (std::expected<void, std::string>{}));
  ASSERT_TRUE(client.shared_put(ann, "role:ahead", korvale_desktop::cloud::team::now_ms() + 3'600'000, "later"));
  EXPECT_EQ(org->share("role:ahead", "now"), std::unexpected(std::string(korvale_desktop::cloud::team::kNewerCopy)));

  // Signed out: the organisation's folder goes and its policy with it.
  session.value.reset();
  ASSERT_TRUE(local->forget());
  org->round();
  status = org->status();
  EXPECT_TRUE(status.checked);
  EXPECT_FALSE(status.signed_in);
  EXPECT_FALSE(status.org);
  EXPECT_FALSE(fs::exists(state / "team"));
  EXPECT_EQ(org->available(), std::string(korvale_desktop::cloud::team::kSignInToStart));
  EXPECT_EQ(launch(policy, "codex"), "allowed");
  EXPECT_EQ(refusal(org->leave()), std::pair(Kind::SignedOut, std::string(team::kSignInFirst)));
}

}  // namespace

// The team sheet in a headless window over the stand-in: what it shows
// signed out, to a member and to an owner, the actions it sends, and what
// it says when an action cannot go ahead. One desktop's life, in order.
#include <gtest/gtest.h>

#include "account/addresses.h"
#include "account/client.h"
#include "account/session.h"
#include "account/sign_in.h"
#include "korvale-desktop/cloud/sign_in/sheet/local_account.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "korvale-desktop/crew/policy/policy.h"
#include "korvale-desktop/cloud/team/team.h"
#include "korvale-desktop/cloud/team/sheet/policy_choices.h"
#include "korvale-desktop/cloud/team/sheet/team_sheet.h"
#include "platform/gui/testing/testing.h"
#include "service.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"

namespace {

namespace fs = std::filesystem;
namespace team = korvale_desktop::cloud::team;
using account::Client;
using entitlement::org::OrgRole;
using korvale_desktop::cloud::team::TeamSheet;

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
  bool locked() override { return false; }
  std::optional<std::string> value;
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

// The stand-in service, and the team side started on this computer over a
// session store the test fills in.
struct TeamOnService {
  // The desktop's policy the team side publishes to, the test's own.
  korvale_desktop::crew::policy::Policy policy;
  std::string sign_in(const std::string& email) { return ::sign_in(client, service_dir.path(), email); }
  MemorySession& start_team() {
    auto store = std::make_unique<MemorySession>();
    MemorySession& session = *store;
    auto local = std::make_shared<korvale_desktop::cloud::sign_in::LocalAccount>(state.path(), "dev");
    team->start(
        state.path(), service.url(), std::make_shared<account::Account>(client, std::move(store)),
        {.effective = [local] { return local->effective(korvale_desktop::cloud::sign_in::now_seconds()); },
         .publish = [this](const entitlement::Effective& e) { policy.publish(e); },
         .refused = [this](const account::AccountError& e, std::string_view s) { signed_in.note_refusal(e, s); },
         .reload_roles = {},
         .start_thread = false});
    return session;
  }
  // `email` signs in and starts organisation `org`; the team side then runs
  // with that sign-in.
  MemorySession& start_owning(const std::string& email, const std::string& org) {
    const std::string token = sign_in(email);
    EXPECT_TRUE(client.create_org(token, org));
    MemorySession& session = start_team();
    session.value = token;
    return session;
  }

  korvale_desktop::cloud::sign_in::SignInState signed_in;
  std::shared_ptr<korvale_desktop::cloud::team::Team> team = std::make_shared<korvale_desktop::cloud::team::Team>();
  test_support::TempDir service_dir;
  test_support::TempDir state;
  cloud_standin::Service service{cloud_standin::Options{.dir = service_dir.path()}};
  bool started = service.start();
  Client client = Client::with_redirects(service.url(), "1", 10);
};

struct Host {
  Host(gui::Cx<Host>& cx, std::shared_ptr<korvale_desktop::cloud::team::Team> team)
      : sheet(cx.create<TeamSheet>(ui_tokens::Palette::dark(), std::move(team))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<TeamSheet> sheet;
};

class Sheet {
 public:
  explicit Sheet(std::shared_ptr<korvale_desktop::cloud::team::Team> team = std::make_shared<korvale_desktop::cloud::team::Team>()) {
    ui_kit::icon::Assets::install(t_.app());
    ui_kit::text_field::bind_keys(t_.app());
    ui_kit::primitives::bind_keys(t_.app(), "TeamSheet");
    host_ = t_.app().create<Host>(std::move(team));
    window_.emplace(t_.open_window({900, 2400}, [h = host_](gui::Window&, gui::App&) { return gui::AnyView(h); }));
    t_.run_until_parked();
  }
  gui::Handle<TeamSheet> sheet() { return host_.read(t_.app()).sheet; }
  const TeamSheet& read() { return sheet().read(t_.app()); }
  void open() {
    sheet().update(t_.app(), [](TeamSheet& s, auto& cx) { s.open(cx); });
    t_.run_until_parked();
  }
  template <typename Fn>
  void act(Fn fn) {
    sheet().update(t_.app(), [&](TeamSheet& s, auto& cx) { fn(s, cx); });
  }
  bool has(std::string_view id) { return window_->find(std::string("#") + std::string(id)).has_value(); }
  bool says(std::string_view text) { return window_->find(gui::Role::Label, text).has_value(); }
  std::string label(std::string_view id) {
    auto node = window_->find(std::string("#") + std::string(id));
    return node ? node->name : "<none>";
  }
  std::string message() { return read().message().value_or("<none>"); }
  // Scrolls the sheet until the element is inside it, as a person would.
  std::optional<gui::testing::NodeInfo> in_view(const std::function<std::optional<gui::testing::NodeInfo>()>& find) {
    float step = -200;
    for (int tries = 0; tries < 40; ++tries) {
      auto node = find();
      auto sheet = window_->find("#team-sheet");
      if (!node || !sheet) return node;
      const float y = node->bounds.center().y;
      if (y >= sheet->bounds.top() && y < sheet->bounds.bottom()) return node;
      const bool below = y >= sheet->bounds.bottom();
      window_->wheel(sheet->bounds.center(), {0, below ? step : -step}, /*in_lines=*/false);
      t_.run_until_parked();
      auto moved = find();
      // The wheel went the wrong way: turn it round.
      if (moved && (below ? moved->bounds.center().y > y : moved->bounds.center().y < y)) step = -step;
    }
    return find();
  }
  void click(std::string_view id) {
    const std::string selector = "#" + std::string(id);
    auto node = in_view([&] { return window_->find(selector); });
    ASSERT_TRUE(node) << id;
    window_->click(node->bounds.center());
    t_.run_until_parked();
  }

  gui::testing::TestApp t_;
  gui::Handle<Host> host_;
  std::optional<gui::testing::TestWindow> window_;
};

TEST(TeamSheetChoices, ListFieldsReadAsPolicyLists) {
  using korvale_desktop::cloud::team::list;
  using List = std::vector<std::string>;
  EXPECT_EQ(list(" a , b\r\n,, c ,a"), (List{"a", "b", "c", "a"}));
  EXPECT_EQ(list("x\ny"), (List{"x", "y"}));
  EXPECT_EQ(list(" , \n ,"), std::nullopt);
  EXPECT_EQ(list(""), std::nullopt);
  // The agents in the manifests' order, each with its label.
  const auto presets = korvale_desktop::cloud::team::presets();
  ASSERT_FALSE(presets.empty());
  for (const auto& [id, label] : presets) EXPECT_FALSE(id.empty() || label.empty());
}

// Opened, the sheet has the keyboard, so that Escape closes it whichever
// place opened it.
TEST(TeamSheetView, OpeningGivesTheSheetTheKeyboardAndEscapeClosesIt) {
  Sheet ui;
  ui.open();
  const auto sheet = ui.window_->find("#team-sheet");
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(ui.window_->window().contains_focused(sheet->focus));
  ui.window_->key("escape");
  ui.t_.advance(std::chrono::milliseconds(300));
  ui.t_.run_until_parked();
  EXPECT_FALSE(ui.has("team-sheet"));
}

TEST(TeamSheetView, SignedOutMemberAndOwnerSeeTheirOwnSheet) {
  TeamOnService on;
  Sheet ui(on.team);
  // No service for organisations: the sheet says so and offers nothing.
  ui.open();
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::team::kNoService));
  EXPECT_TRUE(ui.has("team-sheet"));
  EXPECT_TRUE(ui.has("team-close"));
  EXPECT_FALSE(ui.has("team-create"));

  ASSERT_TRUE(on.started);
  cloud_standin::Service& service = on.service;
  const Client& client = on.client;
  const std::string ann = on.sign_in("ann@acme.test");
  const std::string bo = on.sign_in("bo@acme.test");
  MemorySession& session = on.start_team();

  // Signed out: the intro, the notices and "Close" only.
  ui.open();
  EXPECT_FALSE(ui.has("team-create"));
  EXPECT_FALSE(ui.says("Loading…"));
  ui.open();
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::team::kSignInToStart));

  // Signed in, in no organisation: start one.
  session.value = ann;
  ui.open();
  ASSERT_TRUE(ui.has("team-create"));
  ui.act([](TeamSheet& s, auto& cx) { s.create(cx); });  // an empty name does nothing
  EXPECT_FALSE(ui.read().busy());
  auto acme = client.create_org(ann, "Acme");
  ASSERT_TRUE(acme);
  ui.open();

  // The owner: every control of an owner, no leave button.
  EXPECT_TRUE(ui.says("Acme · you are owner"));
  EXPECT_TRUE(ui.says("ann@acme.test · owner"));
  EXPECT_EQ(ui.label("team-invite-as"), "As member");
  for (const char* id : {"team-invite", "team-policy-edit", "team-scim-on", "team-sso-on", "team-domain-add"}) {
    EXPECT_TRUE(ui.has(id)) << id;
  }
  EXPECT_FALSE(ui.has("team-leave"));
  EXPECT_TRUE(ui.says("Agents: any"));
  EXPECT_TRUE(ui.says("Usage data: as each person chooses"));

  // Claim says why it claims nothing.
  ui.click("team-domain-add");
  EXPECT_EQ(ui.message(), std::string(korvale_desktop::cloud::team::kClaimEmpty));
  // Invite, then directory sync: the token shows once, with its copy button.
  ui.click("team-invite-as");
  EXPECT_EQ(ui.label("team-invite-as"), "As admin");
  ui.click("team-invite-as");
  ASSERT_TRUE(client.invite(ann, "bo@acme.test", OrgRole::Member));
  ui.click("team-scim-on");
  EXPECT_EQ(ui.message(), "Directory sync is on. Copy the token now: it is shown only once.");
  ASSERT_TRUE(ui.read().directory_reveal());
  const std::string token = ui.read().directory_reveal()->token;
  EXPECT_TRUE(ui.says("Token: " + token));
  EXPECT_TRUE(ui.says("Base URL: " + service.url() + "/scim/v2"));
  ui.click("team-scim-copy");
  EXPECT_EQ(ui.message(), "Token copied. Paste it into your identity provider as the bearer token.");
  EXPECT_TRUE(ui.says("bo@acme.test · invited as member"));
  EXPECT_TRUE(ui.has("team-revoke-bo@acme.test"));

  // The policy editor: ticks and lists go to the service only on save, and
  // the draft stays until it took them.
  ui.click("team-policy-edit");
  ASSERT_TRUE(ui.read().policy_draft());
  const auto presets = korvale_desktop::cloud::team::presets();
  ASSERT_FALSE(presets.empty());
  ui.click("team-agent-" + presets[0].first);
  ui.click("team-policy-sandbox");
  EXPECT_TRUE(ui.read().policy_draft()->sandbox_required_for_skip);
  ui.click("team-policy-raw");
  EXPECT_TRUE(ui.read().policy_draft()->forbid_raw_input);
  service.forget();
  ui.click("team-policy-save");
  EXPECT_EQ(ui.message(), "Policy saved.");
  EXPECT_FALSE(ui.read().policy_draft());
  EXPECT_TRUE(ui.says("Agents: " + presets[0].second));
  EXPECT_TRUE(ui.says("Skipping permission prompts: only in a sandbox"));
  bool saw_policy = false;
  for (const auto& r : service.received()) saw_policy |= r.method == "PUT" && r.target == "/v1/org/policy";
  EXPECT_TRUE(saw_policy);

  // Busy: a second action waits, and Claim says why.
  ui.click("team-policy-edit");
  ui.act([](TeamSheet& s, auto& cx) {
    s.save_policy(cx);
    ASSERT_TRUE(s.busy());
    s.save_policy(cx);  // the second waits and says so; the draft stays
    EXPECT_EQ(s.message(), std::string(korvale_desktop::cloud::team::kSaveBusy));
    EXPECT_TRUE(s.policy_draft());
    s.claim(cx);  // an empty field: says so, busy or not
    EXPECT_EQ(s.message(), std::string(korvale_desktop::cloud::team::kClaimEmpty));
  });
  ui.t_.run_until_parked();
  EXPECT_FALSE(ui.read().busy());

  // The member: the list without buttons, the policy as a summary, leave.
  ASSERT_TRUE(client.accept_invitation(bo, acme->id));
  session.value = bo;
  ui.open();
  EXPECT_TRUE(ui.says("Acme · you are member"));
  EXPECT_TRUE(ui.has("team-leave"));
  for (const char* id : {"team-invite", "team-policy-edit", "team-scim-on", "team-sso-on", "team-domain-add",
                         "team-heading-Directory sync"}) {
    EXPECT_FALSE(ui.has(id)) << id;
  }
  EXPECT_FALSE(ui.has("team-role-" + acme->members[0].account_id));
  EXPECT_TRUE(ui.says("Agents: " + presets[0].second));

  // A save that only an owner or admin may make, from an editor a sheet
  // drawn before the demotion still had: the service refuses, the sheet
  // shows its words and keeps the draft.
  ui.act([&](TeamSheet& s, auto& cx) {
    s.start_policy_edit(acme->policy, cx);
    s.save_policy(cx);
  });
  ui.t_.run_until_parked();
  EXPECT_EQ(ui.message(), "only an owner or an admin can do that");
  EXPECT_TRUE(ui.read().policy_draft());
  EXPECT_TRUE(ui.says("Agents: " + presets[0].second)) << "the refused save changed the policy";

  // An error of the service reaches the message line as it stands.
  ui.click("team-leave");
  EXPECT_EQ(ui.message(), "You left the organisation.");
  EXPECT_TRUE(ui.has("team-create"));
  session.value = "sess_gone";
  ui.open();
  EXPECT_TRUE(ui.says("The last update failed: you are not signed in"));
}

TEST(TeamSheetView, AnInviteTheServiceRefusesKeepsTheAddressAndReportsTheEndedSignIn) {
  TeamOnService on;
  Sheet ui(on.team);
  ASSERT_TRUE(on.started);
  MemorySession& session = on.start_owning("ann@acme.test", "Acme");
  const std::string ann = *session.value;
  ui.open();
  ASSERT_TRUE(ui.has("team-invite"));

  auto field = ui.in_view([&] { return ui.window_->find(gui::Role::TextInput, "Email to invite"); });
  ASSERT_TRUE(field);
  ui.window_->click(field->bounds.center());
  ui.window_->type("cy@acme.test");
  // The service has forgotten this sign-in meanwhile.
  session.value = "sess_gone";
  ui.click("team-invite");
  EXPECT_EQ(ui.message(), "you are not signed in");
  // The account panel is told, and takes that sign-in off this computer.
  EXPECT_EQ(on.signed_in.take_refused(), "sess_gone");

  // Signed in again: the address typed before is still there to invite.
  session.value = ann;
  ui.click("team-invite");
  EXPECT_EQ(ui.message(), "Invited. They join from the Team sheet after signing in with that address.");
  EXPECT_TRUE(ui.says("cy@acme.test · invited as member"));
}

}  // namespace

// A failed action is said by the control that failed, inside the sheet's
// scrolled frame, not only in the message line at its foot; the next action
// takes the line away.
TEST(TeamSheetView, AFailedActionIsSaidUnderItsControlInView) {
  TeamOnService on;
  Sheet ui(on.team);
  ASSERT_TRUE(on.started);
  on.start_owning("ann@acme.test", "Acme");
  ui.open();
  ASSERT_TRUE(ui.has("team-invite"));

  struct Case {
    std::string method;
    std::string path;
    std::string place;
    std::string control;
    std::function<void()> before;
  };
  const auto type_address = [&] {
    auto field = ui.in_view([&] { return ui.window_->find(gui::Role::TextInput, "Email to invite"); });
    ASSERT_TRUE(field);
    ui.window_->click(field->bounds.center());
    ui.window_->type("cy@acme.test");
  };
  const auto type_domain = [&] {
    auto field = ui.in_view([&] { return ui.window_->find(gui::Role::TextInput, "Email domain (example.com)"); });
    ASSERT_TRUE(field);
    ui.window_->click(field->bounds.center());
    ui.window_->type("acme.test");
  };
  // From the foot up, so that the line each leaves goes from below the next.
  const std::vector<Case> cases = {
      {"POST", "/v1/org/domains", "domains", "team-domain-add", type_domain},
      {"POST", "/v1/org/directory", "directory", "team-scim-on", [] {}},
      {"POST", "/v1/org/invites", "invite", "team-invite", type_address},
  };
  // Scrolls until the control stands just inside the sheet's bottom edge,
  // where a line drawn under it falls outside the frame unless the sheet
  // brings it in.
  const auto to_bottom_edge = [&](const std::string& id) {
    for (int tries = 0; tries < 300; ++tries) {
      const auto node = ui.window_->find("#" + id);
      const auto sheet = ui.window_->find("#team-sheet");
      if (!node || !sheet) return;
      const float gap = sheet->bounds.bottom() - node->bounds.bottom();
      if (gap >= 2 && gap < 14) return;
      ui.window_->wheel(sheet->bounds.center(), {0, gap > 0 ? 6.f : -6.f}, /*in_lines=*/false);
      ui.t_.run_until_parked();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    ASSERT_NO_FATAL_FAILURE(c.before());
    on.service.add_fault({c.method, c.path, 502});
    to_bottom_edge(c.control);
    ui.click(c.control);
    on.service.clear_faults();
    const std::string why = "the service answered 502 Bad Gateway";
    EXPECT_EQ(ui.message(), why) << "the message line stays";
    ASSERT_EQ(ui.read().failure(), (korvale_desktop::cloud::team::Failure{c.place, why}));
    // The line is right below the control pressed, and both lie inside
    // the sheet's frame as it is scrolled now.
    const auto control = ui.window_->find("#" + c.control);
    const auto said = ui.window_->find("#team-failure");
    const auto sheet = ui.window_->find("#team-sheet");
    ASSERT_TRUE(control && said && sheet);
    EXPECT_EQ(said->name, why);
    EXPECT_GT(said->bounds.top(), control->bounds.top());
    EXPECT_LT(said->bounds.top(), control->bounds.bottom() + 24);
    EXPECT_GE(said->bounds.top(), sheet->bounds.top());
    EXPECT_LE(said->bounds.bottom(), sheet->bounds.bottom());
  }
  // A step that goes through takes the line away; the address refused
  // first is still in its field.
  ui.click("team-invite");
  EXPECT_EQ(ui.message(), "Invited. They join from the Team sheet after signing in with that address.");
  EXPECT_FALSE(ui.read().failure());
  EXPECT_FALSE(ui.has("team-failure"));
}

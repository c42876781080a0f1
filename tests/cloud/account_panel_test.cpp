// The account panel in a headless window, signing in against the stand-in
// service with the session in a real Secret Service (gnome-keyring on a
// private bus, started before the process's first keychain call): by code,
// by single sign-on through the loopback listener, across a restart, and
// out again. The session must be in the keychain and nowhere else: not in
// the state folder, the debug log or the panel's elements.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account/client.h"
#include "account/session.h"
#include "diag/logging.h"
#include "diag/testing/logged.h"
#include "korvale-desktop/cloud/sign_in/sheet/account_panel.h"
#include "korvale-desktop/cloud/sign_in/sheet/signed_in.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"
#include "platform/gui/testing/testing.h"
#include "secrets/testing/secret_service.h"
#include "service.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"

namespace {

namespace fs = std::filesystem;
using korvale_desktop::cloud::sign_in::AccountPanel;
using korvale_desktop::cloud::sign_in::AccountPanelDeps;
using korvale_desktop::cloud::sign_in::LocalAccount;

secrets::testing::SecretService* keychain = nullptr;

class KeychainEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!secrets::testing::SecretService::available()) return;
    service_.emplace();
    service_->start_keychain();
    keychain = &*service_;
  }
  void TearDown() override {
    keychain = nullptr;
    service_.reset();
  }

 private:
  std::optional<secrets::testing::SecretService> service_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeychainEnvironment);

struct Host {
  Host(gui::Cx<Host>& cx, AccountPanelDeps deps)
      : panel(cx.create<AccountPanel>(ui_tokens::Palette::dark(), std::move(deps))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(panel)); }
  gui::Handle<AccountPanel> panel;
};

constexpr const char* kDevice = "desktop-test-1";

class AccountPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (keychain == nullptr) GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and secret-tool (scripts/setup)";
    diag::init_logging_with_files("debug", {}, dir_ / "logs", "test");
    service_.emplace(cloud_standin::Options{dir_ / "cloud", {"sso.example"}, false});
    ASSERT_TRUE(service_->start());
    base_ = "http://127.0.0.1:" + std::to_string(service_->port());
    fs::create_directories(state());
    ui_kit::icon::Assets::install(t_.app());
    ui_kit::text_field::bind_keys(t_.app());
    ui_kit::primitives::bind_keys(t_.app(), "AccountSheet");
    start_panel();
  }

  fs::path state() const { return dir_ / "state"; }
  // What the panel tells the workers, kept across a restart of the panel.
  std::shared_ptr<korvale_desktop::cloud::sign_in::SignInState> sign_in_ =
      std::make_shared<korvale_desktop::cloud::sign_in::SignInState>();
  std::string entry() const { return account::session_entry_name(base_, kDevice); }

  void start_panel() {
    window_.reset();
    auto acct = std::make_shared<account::Account>(account::Client::with_redirects(base_, "test", 10),
                                                   std::make_unique<account::Keychain>(entry()));
    host_ =
        t_.app().create<Host>(AccountPanelDeps{.account = std::move(acct),
                                               .local = std::make_shared<LocalAccount>(state(), kDevice),
                                               .audit = [this](audit::Action a) { audited_.push_back(a.to_json()); },
                                               .device_name = "test box",
                                               .sso_limit = sso_limit_,
                                               .sso_slice = std::chrono::milliseconds(0),
                                               .team_round = [this] { ++team_rounds_; },
                                               .sign_in = sign_in_});
    window_.emplace(t_.open_window({900, 900}, [h = host_](gui::Window&, gui::App&) { return gui::AnyView(h); }));
    t_.run_until_parked();
  }

  gui::Handle<AccountPanel> panel() { return host_.read(t_.app()).panel; }
  const AccountPanel& read() { return panel().read(t_.app()); }
  void open() {
    panel().update(t_.app(), [](AccountPanel& p, auto& cx) { p.open(cx); });
    t_.run_until_parked();
  }
  std::string text_of(std::string_view id) {
    auto node = window_->find(id);
    return node ? node->name : std::string("<no ") + std::string(id) + ">";
  }
  // Runs the panel's jobs until `done` holds (background waits take real time).
  bool settle(const std::function<bool()>& done) {
    return test_support::wait_until([&] {
      t_.run_until_parked();
      return done();
    }, std::chrono::seconds(30), std::chrono::milliseconds(20));
  }

  void sign_in_by_code(const std::string& email) {
    open();
    window_->type(email);
    window_->key("enter");
    ASSERT_TRUE(settle([&] { return std::holds_alternative<korvale_desktop::cloud::sign_in::step::Code>(read().current_step()); }))
        << read().message().value_or("no message");
    const std::string code = test_support::read_text(dir_ / "cloud" / "mail" / email);
    window_->type(code);
    window_->key("enter");
    ASSERT_TRUE(settle([&] { return read().signed_in() && !read().busy(); })) << read().message().value_or("no message");
  }

  // Every place the session must not be.
  void expect_nowhere(const std::string& session) {
    ASSERT_FALSE(session.empty());
    for (const auto& file : fs::recursive_directory_iterator(state())) {
      if (!file.is_regular_file()) continue;
      EXPECT_EQ(test_support::read_text(file.path()).find(session), std::string::npos) << file.path();
    }
    diag::flush();
    EXPECT_EQ(diag::testing::logged(dir_ / "logs").find(session), std::string::npos);
    EXPECT_EQ(window_->dump_json().find(session), std::string::npos);
  }

  test_support::TempDir dir_;
  std::optional<cloud_standin::Service> service_;
  std::string base_;
  gui::testing::TestApp t_;
  gui::Handle<Host> host_;
  std::optional<gui::testing::TestWindow> window_;
  std::vector<std::string> audited_;
  std::chrono::seconds sso_limit_{600};
  std::atomic<int> team_rounds_{0};
};

TEST_F(AccountPanelTest, SignInByCodeKeepsTheSessionInTheKeychainAcrossARestartThenSignsOut) {
  EXPECT_EQ(read().label(), "Sign in");
  sign_in_by_code("Ada@Example.org");
  // The sign-in calls give a session only: the profile is the address
  // signed in with, its id that address in lower case (the avatar's key),
  // and nothing asks the service for a call no service need have.
  EXPECT_FALSE(window_->find("#account-name"));
  EXPECT_EQ(text_of("#account-avatar"), "A");
  EXPECT_EQ(text_of("#account-email"), "Signed in as Ada@Example.org");
  EXPECT_NE(test_support::read_text(state() / "account.json").find(R"("account": "ada@example.org")"), std::string::npos)
      << test_support::read_text(state() / "account.json");
  EXPECT_EQ(test_support::read_text(dir_ / "cloud" / "requests.log").find("GET /v1/account"), std::string::npos);
  // The line shows its whole text on hover.
  window_->move(window_->find("#account-email")->bounds.center());
  t_.advance(std::chrono::milliseconds(600));
  EXPECT_EQ(window_->window().active_tooltip_source(), "account-email");
  EXPECT_EQ(sign_in_->signed_in(), 2);
  const auto session = keychain->lookup(entry());
  ASSERT_TRUE(session) << "no session item " << entry();
  expect_nowhere(*session);
  ASSERT_EQ(audited_.size(), 1u);
  EXPECT_NE(audited_[0].find("signed_in"), std::string::npos);

  // A new start reads the same keychain item and the kept profile.
  start_panel();
  ASSERT_TRUE(settle([&] { return read().signed_in(); }));
  open();
  EXPECT_EQ(text_of("#account-avatar"), "A");

  window_->click("#account-sign-out");
  ASSERT_TRUE(settle([&] { return !read().signed_in() && !read().busy(); })) << read().message().value_or("");
  EXPECT_FALSE(keychain->lookup(entry()));
  EXPECT_FALSE(fs::exists(state() / "account.json"));
  EXPECT_NE(test_support::read_text(dir_ / "cloud" / "requests.log").find(std::string("DELETE /v1/devices/") + kDevice),
            std::string::npos);
  EXPECT_EQ(sign_in_->signed_in(), 1);
}

TEST_F(AccountPanelTest, EditNameSavesTheServicesAnswerAndEscapeClosesOnlyTheEditor) {
  sign_in_by_code("ada@example.org");
  ASSERT_TRUE(settle([&] { return window_->find("#account-edit-name").has_value(); }));
  window_->click("#account-edit-name");
  // The field takes the row's width beside its buttons, never a sliver.
  const auto field = window_->find(gui::Role::TextInput, "Name");
  const auto save = window_->find("#account-name-save");
  ASSERT_TRUE(field && save);
  EXPECT_GE(field->bounds.size.width, 120) << "the name field is " << field->bounds.size.width << " px wide";
  EXPECT_LE(field->bounds.right(), save->bounds.left());
  // The editor opens on the name as shown, selected: typing replaces it.
  window_->type("  Ada King ");
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return !read().busy() && text_of("#account-name") == "Ada King"; }))
      << read().message().value_or("no message") << " / " << text_of("#account-name");
  EXPECT_NE(test_support::read_text(state() / "account.json").find("\"Ada King\""), std::string::npos);
  EXPECT_EQ(text_of("#account-avatar"), "AK");

  window_->click("#account-edit-name");
  window_->key("escape");
  EXPECT_TRUE(read().shown());
  EXPECT_TRUE(window_->find("#account-edit-name").has_value());
  window_->key("escape");
  t_.advance(std::chrono::seconds(1));
  EXPECT_FALSE(read().shown());
}

TEST_F(AccountPanelTest, ASignOutThatFailsRunsNoTeamRound) {
  sign_in_by_code("ada@example.org");
  ASSERT_TRUE(settle([&] { return team_rounds_.load() == 1; }));
  // The kept profile cannot be removed: a folder with something in it.
  fs::remove(state() / "account.json");
  fs::create_directories(state() / "account.json" / "held");
  window_->click("#account-sign-out");
  ASSERT_TRUE(settle([&] { return !read().busy() && read().message().has_value(); }));
  EXPECT_TRUE(read().message()->starts_with("the account's files could not be removed: ")) << *read().message();
  EXPECT_EQ(team_rounds_.load(), 1);
  EXPECT_TRUE(audited_.size() == 1 && audited_[0].find("signed_out") == std::string::npos);
}

TEST_F(AccountPanelTest, ASessionTheServiceRefusesSignsThisComputerOutAndAsksAgain) {
  sign_in_by_code("ada@example.org");
  const int rounds = team_rounds_.load();
  service_->end_sessions();
  // Any call that meets the 401 says so; here the name save's.
  ASSERT_TRUE(settle([&] { return window_->find("#account-edit-name").has_value(); }));
  window_->click("#account-edit-name");
  window_->type("Ada");
  window_->key("enter");
  ASSERT_TRUE(test_support::wait_until([&] {
    t_.advance(korvale_desktop::cloud::sign_in::kRefusalWatch);
    return !read().signed_in() && !read().busy();
  }, std::chrono::seconds(30), std::chrono::milliseconds(20)));
  EXPECT_EQ(read().message(), std::string(korvale_desktop::cloud::sign_in::kSignInAgain));
  EXPECT_EQ(read().label(), "Sign in");
  EXPECT_EQ(sign_in_->signed_in(), 1);
  EXPECT_FALSE(keychain->lookup(entry()));
  EXPECT_FALSE(fs::exists(state() / "account.json"));
  EXPECT_GT(team_rounds_.load(), rounds);
  // Said again to whoever opens the panel later, until a sign-in begins.
  panel().update(t_.app(), [](AccountPanel& p, auto& cx) { p.close(cx); });
  t_.advance(std::chrono::seconds(1));
  ASSERT_FALSE(read().shown());
  open();
  EXPECT_EQ(read().message(), std::string(korvale_desktop::cloud::sign_in::kSignInAgain));
  EXPECT_EQ(text_of("#account-message"), korvale_desktop::cloud::sign_in::kSignInAgain);
  // Signing in again starts from the address used before.
  EXPECT_TRUE(window_->find(gui::Role::TextInput, "Email"));
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return std::holds_alternative<korvale_desktop::cloud::sign_in::step::Code>(read().current_step()); }))
      << read().message().value_or("no message");
  EXPECT_EQ(std::get<korvale_desktop::cloud::sign_in::step::Code>(read().current_step()).email, "ada@example.org");
  EXPECT_EQ(read().message(), std::nullopt);
}

TEST_F(AccountPanelTest, AWrongCodeShowsTheServicesTextAndKeepsTheCodeStep) {
  open();
  window_->type("grace@example.org");
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return std::holds_alternative<korvale_desktop::cloud::sign_in::step::Code>(read().current_step()); }));
  window_->type("999");
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return read().message().has_value(); }));
  EXPECT_EQ(*read().message(), "that code is wrong or expired");
  EXPECT_TRUE(std::holds_alternative<korvale_desktop::cloud::sign_in::step::Code>(read().current_step()));
  EXPECT_FALSE(read().signed_in());
}

// The browser: the service's single sign-on start, followed to the loopback
// listener; the status of the listener's answer, or 0 when nothing answered.
long play_browser(const std::string& url) {
  auto answer = account::Client::with_redirects("", "browser", 5).perform({"GET", url, {}, {}});
  return answer ? answer->status : 0;
}

TEST_F(AccountPanelTest, SingleSignOnSignsInAndAnEarlierSignInsReturnIsIgnored) {
  const std::string email = "lin@sso.example";
  const fs::path sso_file = dir_ / "cloud" / "sso" / email;
  open();
  window_->type(email);
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return std::holds_alternative<korvale_desktop::cloud::sign_in::step::Sso>(read().current_step()); }))
      << read().message().value_or("no message");
  const std::string first = test_support::read_text(sso_file);

  // The person starts again before the browser came back.
  window_->click("#account-other-email");
  t_.run_until_parked();
  window_->key("enter");
  ASSERT_TRUE(settle([&] {
    const auto* sso = std::get_if<korvale_desktop::cloud::sign_in::step::Sso>(&read().current_step());
    return sso != nullptr && sso->url != first;
  }));
  const std::string second = test_support::read_text(sso_file);

  // The first sign-in's listener is closed: its return reaches nothing.
  ASSERT_TRUE(settle([&] { return play_browser(first) != 200; }));
  EXPECT_FALSE(read().signed_in());

  long status = 0;
  std::thread browser([&] { status = play_browser(second); });
  const bool signed_in = settle([&] { return read().signed_in() && !read().busy(); });
  browser.join();
  ASSERT_TRUE(signed_in) << read().message().value_or("no message");
  EXPECT_EQ(status, 200);
  const auto session = keychain->lookup(entry());
  ASSERT_TRUE(session);
  expect_nowhere(*session);
  EXPECT_EQ(text_of("#account-avatar"), "L");
}

void start_sso(gui::testing::TestWindow& window, const std::function<bool(const std::function<bool()>&)>& settle,
               const std::function<const AccountPanel&()>& read, const std::string& email) {
  window.type(email);
  window.key("enter");
  ASSERT_TRUE(settle([&] { return std::holds_alternative<korvale_desktop::cloud::sign_in::step::Sso>(read().current_step()); }))
      << read().message().value_or("no message");
}

TEST_F(AccountPanelTest, ABrowserThatNeverComesBackEndsTheSignIn) {
  sso_limit_ = std::chrono::seconds(0);
  start_panel();
  open();
  window_->type("kim@sso.example");
  window_->key("enter");
  ASSERT_TRUE(settle([&] { return read().message().has_value(); }));
  EXPECT_EQ(*read().message(), "Signing in took too long; start again.");
  // The browser was sent to the service's start all the same.
  EXPECT_TRUE(fs::exists(dir_ / "cloud" / "sso" / "kim@sso.example"));
  EXPECT_TRUE(std::holds_alternative<korvale_desktop::cloud::sign_in::step::Email>(read().current_step()));
}

TEST_F(AccountPanelTest, AServiceGoneAfterTheBrowsersReturnEndsWithTheReachError) {
  open();
  ASSERT_NO_FATAL_FAILURE(start_sso(*window_, [&](const auto& f) { return settle(f); }, [&]() -> const AccountPanel& { return read(); },
                                    "kim@sso.example"));
  // The service's start, not followed: where it sends the browser.
  auto started = account::Client::with_redirects("", "browser", 0)
                     .perform({"GET", test_support::read_text(dir_ / "cloud" / "sso" / "kim@sso.example"), {}, {}});
  ASSERT_TRUE(started && started->status == 302);
  std::string back;
  for (const auto& [name, value] : started->headers) {
    if (name == "Location") back = value;
  }
  ASSERT_FALSE(back.empty());
  service_->stop();
  const std::string before = test_support::read_text(dir_ / "cloud" / "requests.log");
  std::thread browser([&] { play_browser(back); });
  const bool ended = settle([&] { return read().message().has_value(); });
  browser.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(read().message()->starts_with("Korvale could not reach its service: ")) << *read().message();
  EXPECT_TRUE(std::holds_alternative<korvale_desktop::cloud::sign_in::step::Email>(read().current_step()));
  EXPECT_FALSE(read().signed_in());
  EXPECT_EQ(test_support::read_text(dir_ / "cloud" / "requests.log"), before);
}

}  // namespace

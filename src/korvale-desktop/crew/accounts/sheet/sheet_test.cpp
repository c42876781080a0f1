// The accounts sheet in a headless window, driven by pointer and keys,
// over an accounts store of the test's own on a keychain kept in memory: what it shows closed, listed and with its form
// open for each kind, adding and removing through the keychain worker, every refusal and failure in its message line,
// and the secret fields wiped.
#include "korvale-desktop/crew/accounts/sheet/sheet.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <functional>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "korvale-desktop/crew/accounts/accounts_store.h"
#include "korvale-desktop/crew/accounts/sheet/form.h"
#include "korvale-desktop/desk/keychain_jobs/worker.h"
#include "platform/gui/testing/testing.h"
#include "secrets/testing/memory_store.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"

namespace korvale_desktop::crew::accounts {
namespace {

namespace accounts = korvale_desktop::crew::accounts;
namespace preset = model::node::preset;
using agents::accounts::AgentAccount;
using agents::accounts::Credential;
using agents::accounts::Endpoint;
using agents::accounts::KeyPool;
using agents::accounts::OwnFolder;
using gui::Role;
using gui::testing::TestApp;
using gui::testing::TestWindow;
using namespace std::chrono_literals;

// The full sentence expected in the message line when the keychain is locked, for an add as well
// as for a removal.
constexpr std::string_view kLocked =
    "The keychain could not be used: it is locked: unlock it (for example in Passwords and Keys, or KWallet), then "
    "try again";

// The keychain of this program's accounts store: the one kept in memory,
// and a write that throws, as a job that unwinds before it replies.
class TestKeychain final : public secrets::SecretStore {
 public:
  std::expected<std::optional<std::string>, secrets::SecretError> get(std::string_view scope,
                                                                      std::string_view name) override {
    return memory.get(scope, name);
  }
  std::expected<void, secrets::SecretError> set(std::string_view scope, std::string_view name,
                                                std::string_view secret) override {
    // Thrown inside the worker's job before it has replied, so the sheet's wait ends without an
    // outcome. This is how the tests reach kNoReply.
    if (unwind) throw std::runtime_error("the keychain job unwound");
    return memory.set(scope, name, secret);
  }
  std::expected<void, secrets::SecretError> delete_(std::string_view scope, std::string_view name) override {
    return memory.delete_(scope, name);
  }
  bool locked() override { return memory.locked(); }

  // Public, so the tests can lock it, hold its jobs, make a write fail and read its items.
  secrets::testing::MemorySecretStore memory;
  // Atomic because the test's thread sets it while the worker's thread reads it in set.
  std::atomic<bool> unwind{false};
};

// A state folder, this keychain and a keychain worker of the test's own, and
// the store loaded on them. The worker is made before the store and so goes
// after it, once its jobs have run.
struct World {
  // The first member and so the last to go: the folder is still there while the store and the
  // worker are taken down.
  test_support::TempDir root;
  // Shared between the store and the test, which goes on steering and reading it after the load.
  std::shared_ptr<TestKeychain> keychain = std::make_shared<TestKeychain>();
  desk::keychain_jobs::Worker worker{"accounts-sheet-test"};
  // The store gets the worker as a plain pointer and doesn't own it, so the order of these members
  // must stay as it is.
  std::shared_ptr<Accounts> store = Accounts::load(root.path(), {.keychain = keychain, .worker = &worker});
};

// The window's root: the sheet above an empty content, as in the main window.
struct Host {
  // Passes no manifests, so the sheet offers what the built-in ones offer.
  Host(gui::Cx<Host>& cx, std::shared_ptr<Accounts> store)
      : sheet(cx.create<AccountsSheet>(ui_tokens::Palette::dark(), std::move(store))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<AccountsSheet> sheet;
};

// Gives every test a new World, an app and a window of 1000 by 900 with the sheet closed. Tests
// click and type as a user would, finding elements by id or by role and label, and check the names
// shown, the store's snapshot and the keychain's items. Where no control leads to a state, with()
// changes the sheet directly.
class AccountsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected ids such as codex-1 hold only when the store starts with no accounts.
    ASSERT_TRUE(store().snapshot().accounts.empty());

    ui_kit::icon::Assets::install(t.app());
    ui_kit::text_field::bind_keys(t.app());
    ui_kit::primitives::bind_keys(t.app(), "AgentAccountsSheet");
    // Made before the window, whose root is a view of this same host, so the tests reach the very
    // sheet that is drawn.
    host = t.app().create<Host>(world_.store);
    w.emplace(t.open_window({1000, 900}, [h = host](gui::Window&, gui::App&) { return gui::AnyView(h); }));
  }
  // Lets go of a hold that a failed ASSERT has left behind; the worker's job would otherwise still
  // be waiting when World is taken down.
  void TearDown() override { keychain().memory.release(); }

  TestKeychain& keychain() { return *world_.keychain; }
  Accounts& store() { return *world_.store; }
  const test_support::TempDir& root() const { return world_.root; }

  // Adds through the store, past the sheet, and blocks until the worker has answered. Two things
  // are checked: that the store took the request, and that the job then replied with an account. A
  // failure is recorded without stopping the test and gives an empty account.
  AgentAccount added(const model::node::AgentPreset& p, const std::string& label, const Credential& credential,
                     std::vector<std::string> secrets = {}) {
    auto reply = store().add(p, label, credential, std::move(secrets));
    EXPECT_TRUE(reply) << reply.error().text();
    if (!reply) return {};
    auto value = reply->wait();
    EXPECT_TRUE(value && *value);
    // The first star opens the optional, the second the expected inside it.
    return value && *value ? **value : AgentAccount{};
  }
  // Removes behind the sheet's back and waits for the job, so the account is gone from the store
  // on return, while the sheet's own state is untouched.
  void removed(const std::string& id) {
    auto reply = store().remove(id);
    ASSERT_TRUE(reply) << reply.error().text();
    (void)reply->wait();
  }

  gui::Handle<AccountsSheet> handle() { return host.read(t.app()).sheet; }
  const AccountsSheet& sheet() { return handle().read(t.app()); }
  template <typename Fn>
  void with(Fn fn) {
    // Lets the app run until nothing is left to do, so the redraw and replies set off by fn are in
    // place before the test looks. Tests that need the moment before the reply call update
    // themselves.
    handle().update(t.app(), [&](AccountsSheet& s, AccountsSheet::Cx& cx) { fn(s, cx); });
    t.run_until_parked();
  }
  void open() {
    with([](AccountsSheet& s, auto& cx) { s.open(cx); });
  }
  // Goes through the Add account button, so the focus and the check of the kind in the sheet's own
  // open_form are part of each test that uses it.
  void open_form() {
    open();
    w->click("#acct-add");
  }
  bool shows(std::string_view id) { return w->find(fmt::format("#{}", id)).has_value(); }
  std::string name_of(std::string_view id) {
    auto node = w->find(fmt::format("#{}", id));
    // Absence gets a text of its own, so a missing element is not mistaken for one with an empty
    // name.
    return node ? node->name : std::string("(absent)");
  }
  std::string message() { return name_of("acct-message"); }
  // The sheet's elements with an id, in drawing order: "id role: name".
  std::vector<std::string> outline() {
    std::vector<std::string> out;
    for (const auto& n : gui::testing::find_all(w->window(), "")) {
      // Leaves out the root and the text fields. Tests that care about a field look it up by its
      // role and label.
      if (n.id == "host" || n.id == "text-field") continue;
      out.push_back(fmt::format("{} {}: {}", n.id, gui::role_name(n.role), n.name));
    }
    return out;
  }
  // Scrolls the sheet's body until the element's middle shows between the
  // title and the buttons (and clear of the fade above them): a sheet
  // taller than the window's room scrolls there.
  void scroll_to(const std::function<std::optional<gui::testing::NodeInfo>()>& find) {
    // A bound on the turns of the wheel, so an element that can't be brought into view doesn't
    // keep the test running for ever.
    for (int i = 0; i < 50; ++i) {
      // Looked up again on each turn, since every scroll moves its bounds.
      auto node = find();
      ASSERT_TRUE(node) << "no such element";
      const float top = w->find("#acct-title")->bounds.bottom();
      auto buttons = w->find("#acct-cancel");
      if (!buttons) buttons = w->find("#agent-accounts-sheet");
      const float bottom = buttons->bounds.top() - 32;
      const float y = node->bounds.center().y;
      if (y > top + 4 && y < bottom) return;
      // The wheel is turned over the middle of the scrolled part. An element below the range needs
      // a delta of -1, one above it +1.
      w->wheel({node->bounds.center().x, (top + bottom) / 2}, {0, y > bottom ? -1.f : 1.f});
    }
  }
  // Clicks the element once it is in view.
  void press(std::string_view id) {
    const std::string selector = fmt::format("#{}", id);
    // A fatal failure in a helper only returns from that helper; this check stops before the click
    // on an element that was not found.
    ASSERT_NO_FATAL_FAILURE(scroll_to([&] { return w->find(selector); }));
    w->click(selector);
  }
  void type_into(std::string_view field, std::string_view text) {
    ASSERT_NO_FATAL_FAILURE(scroll_to([&] { return w->find(Role::TextInput, field); }));
    // Found again after the scroll, as its bounds have moved. The click puts the focus in the
    // field, and the typed text goes where the focus is.
    auto node = w->find(Role::TextInput, field);
    w->click(node->bounds.center());
    w->type(text);
  }
  // The text the field holds, not what it draws, so masked fields can be compared too.
  std::string text_of(const gui::Handle<AccountsSheet::TextField>& field) { return field.read(t.app()).state.text; }

  // Declared first and so destroyed last: the window, the host and the app, through which the
  // sheet shares the store, go before the worker and the keychain.
  World world_;
  TestApp t;
  gui::Handle<Host> host;
  // Optional because SetUp opens it once the app is ready, and one test drops it before its end.
  std::optional<TestWindow> w;
};

// Stands outside the fixture, whose store is loaded. Here the sheet gets a null one, so each path
// that would use the store must answer without it.
TEST(AccountsSheetUnloaded, ListsNothingAndRefusesWhileTheStoreIsNotLoaded) {
  TestApp t;
  ui_kit::icon::Assets::install(t.app());
  auto host = t.app().create<Host>(nullptr);
  TestWindow w = t.open_window({1000, 900}, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  const auto sheet = host.read(t.app()).sheet;
  sheet.update(t.app(), [](AccountsSheet& s, auto& cx) { s.open(cx); });
  t.run_until_parked();
  ASSERT_TRUE(w.find("#agent-accounts-empty"));
  EXPECT_FALSE(w.find("#agent-accounts-list"));
  w.click("#acct-add");
  // The form starts on Claude Code's own folder, which read_form accepts with blank fields, so the
  // refusal comes from the missing store.
  w.click("#acct-save");
  EXPECT_EQ(w.find("#acct-message")->name, "accounts are not loaded");
  // Called directly, since an empty list has no button to press. The first call arms the id, the
  // second gets as far as the store.
  sheet.update(t.app(), [](AccountsSheet& s, auto& cx) {
    s.remove("codex-1", cx);
    s.remove("codex-1", cx);
  });
  t.run_until_parked();
  EXPECT_EQ(w.find("#acct-message")->name, "accounts are not loaded");
}

TEST_F(AccountsSheetTest, DrawsNothingWhileClosedAndTheEmptyListWhenOpened) {
  EXPECT_EQ(outline(), std::vector<std::string>{});
  open();
  // The whole outline is compared, so an element too many fails as well as a missing one. The
  // intro has the id "0"; a text drawn after it is found as "1" in later tests.
  EXPECT_EQ(outline(),
            (std::vector<std::string>{
                "agent-accounts-sheet dialog: Agent accounts",
                "acct-title heading: Agent accounts",
                "0 label: Run an agent on another login: its own folder (sign in there once), a pool of API keys "
                "taken in turn, or an API endpoint of your own, such as a proxy or another provider. Keys and tokens "
                "stay in the system keychain.",
                "agent-accounts-empty group: Agents use this computer's sign-in. Add an account to run one on a "
                "login, a pool of keys or an endpoint of its own.",
                "acct-close button: Close",
                "acct-add button: Add account",
            }));
  const auto panel = w->find("#agent-accounts-sheet");
  EXPECT_EQ(panel->bounds.size.width, 460);
  EXPECT_EQ(w->find("#acct-title")->access.level, 1);
  // The keyboard is in the sheet, and Escape with no form open closes it.
  EXPECT_TRUE(w->window().contains_focused(panel->focus));
  w->key("escape");
  // Lets the closing motion end. 200 ms is long enough for that; the test about wiping shows that
  // at 100 ms the sheet can still be brought back.
  t.advance(200ms);
  EXPECT_EQ(outline(), std::vector<std::string>{});
}

// Covers each wording of a row: a pool by its count, with "1 API key" in the singular, an endpoint
// by its address and a folder by name.
TEST_F(AccountsSheetTest, ListsAccountsByCountAndAddressNeverTheirSecrets) {
  // The secrets are long texts that occur nowhere else, so finding one in the dump below can only
  // mean that it leaked.
  added(preset::ClaudeCode{}, "Work", KeyPool{2, true}, {"sk-first-secret", "sk-second-secret"});
  added(preset::Codex{}, "Solo", KeyPool{1, false}, {"sk-only-secret"});
  added(preset::GeminiCli{}, "Proxy", Endpoint{"https://proxy.example/v1"}, {"tok-endpoint-secret"});
  // 53 characters, which the name field's limit of 60 would let through, to show what a row does
  // with a long label.
  added(preset::OpenCode{}, std::string(30, 'L') + " long name that goes on", OwnFolder{});
  open();
  const auto rows = gui::testing::children_of(w->window(), "#agent-accounts-list");
  std::vector<std::string> names;
  for (const auto& r : rows) names.push_back(fmt::format("{} {}: {}", r.id, gui::role_name(r.role), r.name));
  // A row's name carries the whole label, even where the drawn text is cut.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "acct-claude-code-1 list_item: Work, Claude Code, a pool of 2 API keys",
                       "acct-codex-1 list_item: Solo, Codex, 1 API key",
                       "acct-gemini-cli-1 list_item: Proxy, Gemini CLI, https://proxy.example/v1",
                       "acct-open-code-1 list_item: " + std::string(30, 'L') +
                           " long name that goes on, OpenCode, its own folder",
                   }));
  EXPECT_EQ(name_of("acct-remove-codex-1"), "Remove");
  // The long name is cut, not the panel widened.
  EXPECT_EQ(w->find("#agent-accounts-sheet")->bounds.size.width, 460);
  // At most 396 of the panel's 460.
  EXPECT_LE(w->find("#acct-open-code-1")->bounds.size.width, 460 - 64);
  // Searches the whole window's dump and not just the rows' names read above.
  const std::string dump = w->dump_json();
  for (const char* secret : {"sk-first-secret", "sk-second-secret", "sk-only-secret", "tok-endpoint-secret"}) {
    EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
  }
}

TEST_F(AccountsSheetTest, AFullSheetScrollsRatherThanSqueezingItsRows) {
  added(preset::ClaudeCode{}, "Work", KeyPool{3, true}, {"k1", "k2", "k3"});
  added(preset::Codex{}, "Home", OwnFolder{});
  added(preset::GeminiCli{}, "Proxy", Endpoint{"https://proxy.example/v1"}, {"t"});
  open();
  // Measured with the form closed, when the rows have all the room they ask for, and compared once
  // the form crowds them.
  const float row = w->find("#acct-codex-1")->bounds.size.height;
  open_form();
  // A chip's id ends in its label, spaces included.
  w->click("#acct-kind-API keys");
  // At most 852 of the window's 900, so the rows can't keep their height by letting the panel
  // outgrow the window.
  EXPECT_LE(w->find("#agent-accounts-sheet")->bounds.size.height, 900 - 48);
  for (const char* id : {"#acct-claude-code-1", "#acct-codex-1", "#acct-gemini-cli-1"}) {
    EXPECT_EQ(w->find(id)->bounds.size.height, row) << id;
  }
}

// A newcomer's "Another endpoint" in a window of the usual height: the
// sheet takes the room it needs, nothing is scrolled away, and what an
// endpoint is stands beside its fields as well as in the intro.
TEST_F(AccountsSheetTest, TheEndpointFormSaysWhatAnEndpointIsWithNothingScrolledAway) {
  open_form();
  w->click("#acct-kind-Another endpoint");
  t.run_until_parked();
  const gui::Bounds panel = w->find("#agent-accounts-sheet")->bounds;
  EXPECT_LE(panel.bottom(), 900);
  // From the intro at the top to the Add button at the foot, with the endpoint note and the
  // captions of address and token between them. If these lie inside the panel, nothing has been
  // scrolled out of it.
  for (const char* id : {"#0", "#1", "#acct-caption-3", "#acct-caption-4", "#acct-save"}) {
    const auto node = w->find(id);
    // Fatal, because the bounds are read through node right after.
    ASSERT_TRUE(node) << id;
    EXPECT_GE(node->bounds.top(), panel.top()) << id;
    EXPECT_LE(node->bounds.bottom(), panel.bottom()) << id;
  }
  EXPECT_NE(name_of("1").find("instead of its provider's own"), std::string::npos) << name_of("1");
  EXPECT_NE(name_of("0").find("API endpoint of your own"), std::string::npos) << name_of("0");
}

// In a window too short for the whole form, the fields scroll and the
// buttons stay in view at the panel's foot.
TEST_F(AccountsSheetTest, TheFormsButtonsStayInViewInAShortWindow) {
  added(preset::ClaudeCode{}, "Work", KeyPool{3, true}, {"k1", "k2", "k3"});
  added(preset::Codex{}, "Home", OwnFolder{});
  added(preset::GeminiCli{}, "Proxy", Endpoint{"https://proxy.example/v1"}, {"t"});
  // Made short after three accounts were added, so the list and the endpoint form together need
  // more height than there is.
  w->resize({1000, 560});
  open_form();
  w->click("#acct-kind-Another endpoint");
  const gui::Bounds panel = w->find("#agent-accounts-sheet")->bounds;
  EXPECT_LE(panel.bottom(), 560);
  for (const char* id : {"#acct-save", "#acct-cancel"}) {
    const gui::Bounds button = w->find(id)->bounds;
    EXPECT_GE(button.top(), panel.top()) << id;
    EXPECT_LE(button.bottom(), panel.bottom()) << id;
  }
  // The fields are reached by scrolling, the buttons never move.
  const float save = w->find("#acct-save")->bounds.top();
  // Used for its scrolling: it brings the Token caption into view, and the button's place is
  // compared with the one noted before.
  press("acct-caption-4");
  EXPECT_EQ(w->find("#acct-save")->bounds.top(), save);
  // A plain click and not press, because the button must be reachable without scrolling. The
  // refusal that follows proves that the click landed, as the token is still blank.
  w->click("#acct-save");
  EXPECT_EQ(message(), kNoToken);
}

// Walks through the three kinds for Claude Code and then changes the agent. Each outline is
// complete, so a control left over from the kind before would fail it.
TEST_F(AccountsSheetTest, TheFormOffersWhatTheAgentsManifestOffers) {
  open_form();
  // The part that stays the same while the kind changes for Claude Code; the rows after it are
  // given for each kind.
  const std::vector<std::string> head{
      "agent-accounts-sheet dialog: Agent accounts",
      "acct-title heading: Agent accounts",
      "0 label: Run an agent on another login: its own folder (sign in there once), a pool of API keys taken in "
      "turn, or an API endpoint of your own, such as a proxy or another provider. Keys and tokens stay in the system "
      "keychain.",
      "agent-accounts-empty group: Agents use this computer's sign-in. Add an account to run one on a login, a pool "
      "of keys or an endpoint of its own.",
      "acct-caption-0 heading: Agent",
      "acct-agent-group group: Agent",
      "acct-agent-Claude Code radio_button: Claude Code",
      "acct-agent-Codex radio_button: Codex",
      "acct-agent-OpenCode radio_button: OpenCode",
      "acct-agent-Grok radio_button: Grok",
      "acct-agent-Antigravity radio_button: Antigravity",
      "acct-agent-Copilot CLI radio_button: Copilot CLI",
      "acct-agent-Gemini CLI radio_button: Gemini CLI",
      "acct-caption-1 heading: Signs in with",
      "acct-kind-group group: Signs in with",
  };
  auto with_head = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  EXPECT_EQ(outline(), with_head({
                           "acct-kind-Its own folder radio_button: Its own folder",
                           "acct-kind-API keys radio_button: API keys",
                           "acct-kind-Another endpoint radio_button: Another endpoint",
                           "acct-caption-2 heading: Name",
                           "1 label: Start an agent on this account and sign in there once; its login and history "
                           "stay in the account's folder.",
                           "acct-cancel button: Cancel",
                           "acct-save button: Add",
                       }));
  // Opening the form asks for the focus to go to the name at the next frame, so typing can start
  // without a click.
  EXPECT_TRUE(w->find(Role::TextInput, "Account name")->focused);
  EXPECT_EQ(w->find("#acct-agent-Claude Code")->access.checked, true);
  EXPECT_EQ(w->find("#acct-kind-Its own folder")->access.checked, true);

  w->click("#acct-kind-API keys");
  EXPECT_EQ(outline(), with_head({
                           "acct-kind-Its own folder radio_button: Its own folder",
                           "acct-kind-API keys radio_button: API keys",
                           "acct-kind-Another endpoint radio_button: Another endpoint",
                           "acct-caption-2 heading: Name",
                           "acct-caption-3 heading: API keys (one or more, separated by spaces)",
                           "acct-rotate check_box: Move to the next key when one reaches its limit",
                           "acct-cancel button: Cancel",
                           "acct-save button: Add",
                       }));
  EXPECT_TRUE(w->find(Role::TextInput, "Key list"));
  EXPECT_EQ(w->find("#acct-rotate")->access.checked, true);
  // press and not click, since the check box may have to be scrolled into view first.
  press("acct-rotate");
  EXPECT_EQ(w->find("#acct-rotate")->access.checked, false);

  w->click("#acct-kind-Another endpoint");
  EXPECT_EQ(outline(), with_head({
                           "acct-kind-Its own folder radio_button: Its own folder",
                           "acct-kind-API keys radio_button: API keys",
                           "acct-kind-Another endpoint radio_button: Another endpoint",
                           "acct-caption-2 heading: Name",
                           "1 label: The agent sends its requests to this address instead of its provider's own, "
                           "such as a proxy or another provider that speaks its API, and signs in there with the "
                           "token.",
                           "acct-caption-3 heading: Address (https://…)",
                           "acct-caption-4 heading: Token",
                           "acct-cancel button: Cancel",
                           "acct-save button: Add",
                       }));
  EXPECT_TRUE(w->find(Role::TextInput, "Endpoint address"));
  EXPECT_TRUE(w->find(Role::TextInput, "Endpoint token"));

  // Grok has no endpoint: choosing it takes its own folder; OpenCode offers
  // nothing else.
  w->click("#acct-agent-Grok");
  EXPECT_EQ(sheet().kind, CredentialKind::OwnFolder);
  EXPECT_FALSE(shows("acct-kind-Another endpoint"));
  // Picked so that OpenCode has something to replace: Grok offers a pool and OpenCode doesn't, so
  // the kind must change with the agent.
  w->click("#acct-kind-API keys");
  w->click("#acct-agent-OpenCode");
  EXPECT_EQ(sheet().kind, CredentialKind::OwnFolder);
  EXPECT_EQ(gui::testing::find_all(w->window(), "acct-kind-").size(), 2u);  // the group and its one chip

  // Escape in a field leaves the form, a second Escape closes the sheet.
  type_into("Account name", "x");
  w->key("escape");
  EXPECT_FALSE(shows("acct-agent-group"));
  EXPECT_TRUE(shows("acct-add"));
  w->key("escape");
  t.advance(200ms);
  EXPECT_FALSE(shows("agent-accounts-sheet"));
}

// Tab stays in the panel and stops at every control it draws, the fields
// among them: what is typed after a Tab lands in the next field.
TEST_F(AccountsSheetTest, TabStaysInThePanelAndStopsAtEveryField) {
  open_form();
  // A set, so going round more than once doesn't count a stop twice.
  std::set<gui::FocusId> seen;
  const auto panel = w->find("#agent-accounts-sheet");
  // With the form on its own folder there are 13 stops, so 40 presses go round three times and
  // would show a Tab that leaves the panel at the turn.
  for (int i = 0; i < 40; ++i) {
    w->key("tab");
    ASSERT_TRUE(w->window().contains_focused(panel->focus));
    seen.insert(*w->window().focused());
  }
  std::size_t fields = 0;
  for (const char* field : {"Account name", "Key list", "Endpoint address", "Endpoint token"}) {
    // Fields that the chosen kind doesn't draw are not found and not counted; for an own folder
    // only the name is left.
    if (auto node = w->find(Role::TextInput, field)) {
      EXPECT_TRUE(seen.contains(node->focus)) << field;
      ++fields;
    }
  }
  EXPECT_GE(fields, 1u);
  // The chips, the two buttons and the fields: wrapped around, each reached.
  EXPECT_EQ(seen.size(), 7u + 3u + 2u + fields);
}

// Follows one add from the typed text to the keychain and back: message, row, stored items,
// credential, emptied fields and focus. A second add then goes by Enter.
TEST_F(AccountsSheetTest, AddsAPoolThroughTheKeychainWorkerAndWipesTheForm) {
  open_form();
  w->click("#acct-kind-API keys");
  type_into("Account name", "  Team keys ");
  type_into("Key list", " sk-a ");
  // Follows the typed " sk-a ", so the list comes from typing and pasting together and splits into
  // three keys, without an empty one for the tab at its end.
  t.platform().write_clipboard(gui::ClipboardItem{.text = "sk-b\nsk-c\t"});
  w->key("ctrl-v");
  press("acct-save");
  EXPECT_EQ(
      message(),
      "Added Team keys. New Claude Code agents start on it; for one already on the canvas, right-click it → Account.");
  EXPECT_FALSE(shows("acct-agent-group"));
  EXPECT_EQ(name_of("acct-claude-code-1"), "Team keys, Claude Code, a pool of 3 API keys");
  // Each key is an item of its own, named by the account's id and the key's place, counted from 0
  // in typed order. The name's and the keys' outer spaces are gone.
  EXPECT_EQ(keychain().memory.items(), (std::map<std::string, std::string>{
                                           {"claude-code-1:key0", "sk-a"},
                                           {"claude-code-1:key1", "sk-b"},
                                           {"claude-code-1:key2", "sk-c"},
                                       }));
  EXPECT_EQ(store().get("claude-code-1")->credential, Credential(KeyPool{3, true}));
  // All four are emptied after an add, where cancelling keeps the name and the address.
  for (const auto* field : {&sheet().name_field, &sheet().keys_field, &sheet().base_url_field, &sheet().token_field}) {
    EXPECT_EQ(text_of(*field), "");
  }
  EXPECT_TRUE(w->window().contains_focused(w->find("#agent-accounts-sheet")->focus));

  // Enter in a field adds too; an empty name takes the agent and the kind.
  w->click("#acct-add");
  w->click("#acct-agent-Codex");
  // The sheet still has API keys chosen from the first add, and Codex offers them too, so the
  // folder must be picked.
  w->click("#acct-kind-Its own folder");
  // Types nothing; the click inside type_into is what puts the focus in the field, so that Enter
  // is sent there.
  type_into("Account name", "");
  w->key("enter");
  EXPECT_EQ(message(),
            "Added Codex (Its own folder). New Codex agents start on it (sign in there once); for one already on the "
            "canvas, right-click it → Account.");
  EXPECT_EQ(store().get("codex-1")->label, "Codex (Its own folder)");
}

TEST_F(AccountsSheetTest, AddingShowsFromTheStoreAndRefusesASecondAdd) {
  // An add under way elsewhere (its job waits on the keychain) shows as
  // busy in the sheet, which holds no job state of its own.
  keychain().memory.hold();
  // Goes to the store directly, so the sheet has no reply of its own to wait for and can know of
  // the add only from the store's busy mark.
  auto first = store().add(preset::Codex{}, "Elsewhere", KeyPool{1, true}, {"sk-x"});
  ASSERT_TRUE(first) << first.error().text();
  open_form();
  EXPECT_EQ(name_of("acct-adding"), "Adding…");
  // No Add button while an add is running, which leaves Enter as the way to ask for a second one.
  EXPECT_FALSE(shows("acct-save"));
  type_into("Account name", "Mine");
  // Still runs save, so the store itself must refuse; the refusal keeps the form open with "Mine"
  // in it.
  w->key("enter");
  EXPECT_EQ(message(), "An account is being added already.");
  EXPECT_TRUE(shows("acct-agent-group"));
  EXPECT_EQ(text_of(sheet().name_field), "Mine");

  keychain().memory.release();
  // Waits on the test's thread for the job that was let go, so the busy mark is settled before the
  // sheet is drawn again.
  auto done = first->wait();
  ASSERT_TRUE(done && *done);
  // Asks for a redraw by hand, as this add was not the sheet's and no continuation of its own will
  // do so.
  with([](AccountsSheet&, auto& cx) { cx.notify(); });
  EXPECT_EQ(name_of("acct-save"), "Add");
  EXPECT_FALSE(shows("acct-adding"));
}

TEST_F(AccountsSheetTest, SaveReturnsWhileItsJobWaitsOnTheKeychain) {
  open_form();
  w->click("#acct-kind-API keys");
  type_into("Key list", "sk-held");
  // Held after the typing and before save, so the job can't have ended when the next checks run.
  keychain().memory.hold();
  // The UI thread only queues: save is back while the keychain holds the job.
  handle().update(t.app(), [](AccountsSheet& s, AccountsSheet::Cx& cx) { s.save(cx); });
  EXPECT_TRUE(store().snapshot().adding);
  // Closing the form is left to added, which has not run yet, so it is still open and no message
  // is set.
  EXPECT_TRUE(sheet().form_open);
  EXPECT_EQ(sheet().message, std::nullopt);
  keychain().memory.release();
  // Takes in the reply: the wait in the background ends and added runs on the sheet.
  t.run_until_parked();
  EXPECT_EQ(message(),
            "Added Claude Code (API keys). New Claude Code agents start on it; for one already on the canvas, "
            "right-click it → Account.");
  EXPECT_FALSE(store().snapshot().adding);
}

TEST_F(AccountsSheetTest, RemovesOnTheSecondPressOfTheArmedRow) {
  const AgentAccount home = added(preset::Codex{}, "Home", OwnFolder{});
  const AgentAccount work = added(preset::ClaudeCode{}, "Work", KeyPool{2, true}, {"sk-1", "sk-2"});
  open();
  w->click("#acct-remove-" + home.id);
  EXPECT_EQ(name_of("acct-remove-" + home.id), "Remove it");
  // The question is the first text after the intro and so has the id "1".
  EXPECT_EQ(name_of("1"),
            "Remove Home? Agents on it go back to this computer's sign-in; its folder (login and history) stays.");
  // Another row's button moves the arm there.
  w->click("#acct-remove-" + work.id);
  // Only one id can be armed, so arming Work has put Home's button back to its first wording.
  EXPECT_EQ(name_of("acct-remove-" + home.id), "Remove");
  EXPECT_EQ(name_of("acct-remove-" + work.id), "Remove it");
  EXPECT_EQ(name_of("1"), "Remove Work? Its keys leave the keychain; agents on it go back to this computer's sign-in.");
  // Back to the first row: one press arms it, the second removes it.
  w->click("#acct-remove-" + home.id);
  EXPECT_EQ(name_of("acct-remove-" + home.id), "Remove it");
  w->click("#acct-remove-" + home.id);
  EXPECT_EQ(message(), "Removed Home.");
  EXPECT_FALSE(shows("acct-" + home.id));
  // The removal cleared the armed id, so the question goes with it.
  EXPECT_FALSE(shows("1"));

  // A removal under way (its job waits on the keychain) shows as such on
  // its row, with no button.
  keychain().memory.hold();
  // Removed through the store, past the sheet, so "Removing…" can come only from the store's busy
  // mark.
  auto removing = store().remove(work.id);
  ASSERT_TRUE(removing) << removing.error().text();
  with([](AccountsSheet&, auto& cx) { cx.notify(); });
  EXPECT_EQ(name_of("acct-removing-" + work.id), "Removing…");
  EXPECT_FALSE(shows("acct-remove-" + work.id));
  keychain().memory.release();
  (void)removing->wait();
  // The sheet has no reply to this removal either, so it is told to draw again.
  with([](AccountsSheet&, auto& cx) { cx.notify(); });
  EXPECT_TRUE(shows("agent-accounts-empty"));
  // Both of Work's keys left with the account; Home, with its own folder, had put none there.
  EXPECT_TRUE(keychain().memory.items().empty());
}

// Covers the time between arming and removing, in which another user of the store may take the
// account away.
TEST_F(AccountsSheetTest, AnAccountGoneBetweenTheTwoPresses) {
  const AgentAccount home = added(preset::Codex{}, "Home", OwnFolder{});
  open();
  w->click("#acct-remove-" + home.id);
  removed(home.id);
  // Called directly, since the row may be gone from the list. The id is still armed, so this
  // counts as the second press and the store's refusal becomes the message.
  with([&](AccountsSheet& s, auto& cx) { s.remove(home.id, cx); });
  EXPECT_EQ(message(), "That account is gone already.");
}

// One form that must be refused: agent and kind are set on the sheet, the three texts go into its
// fields, and message is the line expected.
struct Refusal {
  const char* what;
  model::node::AgentPreset agent;
  CredentialKind kind;
  std::string keys, address, token;
  std::string message;
};

TEST_F(AccountsSheetTest, RefusalsLeaveTheFormAndTheStoreAsTheyWere) {
  // One byte more than the 2560 a key may have.
  const std::string long_key(2561, 'k');
  // The blank key list and the blank token are refused by read_form; the other rows pass it and
  // are refused by the store. Both must look alike in the sheet.
  const Refusal cases[] = {
      {"blank key list", preset::ClaudeCode{}, CredentialKind::KeyPool, "   ", "", "", std::string(kNoKeys)},
      {"seventeen keys", preset::ClaudeCode{}, CredentialKind::KeyPool, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", "",
       "", "a key pool holds 1 to 16 keys"},
      {"a key too long", preset::ClaudeCode{}, CredentialKind::KeyPool, long_key, "", "",
       "a key is at most 2560 bytes"},
      {"no token, bad address", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "ftp://x", " ",
       std::string(kNoToken)},
      {"not http", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "ftp://x", "t",
       "the endpoint must be an http:// or https:// address"},
      {"only the scheme", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "https://", "t",
       "the endpoint must be an http:// or https:// address"},
      {"a space in the address", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "https://a b", "t",
       "the endpoint must be an http:// or https:// address"},
      {"plain http to another machine", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "http://192.0.2.7:8080",
       "t",
       "an http:// endpoint must be on this computer (localhost, 127.0.0.1 or [::1]); use https:// for another "
       "machine"},
      {"a token with a space", preset::ClaudeCode{}, CredentialKind::Endpoint, "", "https://a", "t 1",
       "a key can't contain spaces or line breaks"},
      {"an agent without keys", preset::OpenCode{}, CredentialKind::KeyPool, "k", "", "",
       "OpenCode can't use API keys"},
  };
  // Opened once for all rows: a refusal leaves the form open, so each row starts from the one
  // before it.
  open_form();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    with([&](AccountsSheet& s, AccountsSheet::Cx& cx) {
      // Set past the chips, because the OpenCode row needs a kind that its chips don't offer.
      s.preset = c.agent;
      s.kind = c.kind;
      // All three texts are written for each row, blank ones too, so nothing carries over from the
      // row before.
      s.keys_field.update(cx.app(), [&](auto& f, auto& fcx) { f.set_text(c.keys, fcx); });
      s.base_url_field.update(cx.app(), [&](auto& f, auto& fcx) { f.set_text(c.address, fcx); });
      s.token_field.update(cx.app(), [&](auto& f, auto& fcx) { f.set_text(c.token, fcx); });
    });
    press("acct-save");
    EXPECT_EQ(message(), c.message);
    EXPECT_TRUE(shows("acct-agent-group"));
    // The typed secrets stay after a refusal, so they can be corrected without pasting them again.
    EXPECT_EQ(text_of(sheet().keys_field), c.keys);
    EXPECT_EQ(text_of(sheet().token_field), c.token);
    // Checked in each row, so a refusal that had kept an account, a busy mark or a key would be
    // pinned to its own case.
    EXPECT_TRUE(store().snapshot().accounts.empty());
    EXPECT_FALSE(store().snapshot().adding);
    EXPECT_TRUE(keychain().memory.items().empty());
  }
  // A plain-http endpoint on this computer is taken.
  with([&](AccountsSheet& s, AccountsSheet::Cx& cx) {
    // The last row left OpenCode chosen, which has no endpoint chip; Claude Code has one to click.
    s.preset = preset::ClaudeCode{};
    s.base_url_field.update(cx.app(), [&](auto& f, auto& fcx) { f.set_text("http://127.0.0.1:8080", fcx); });
    s.token_field.update(cx.app(), [&](auto& f, auto& fcx) { f.set_text("t0k", fcx); });
  });
  w->click("#acct-kind-Another endpoint");
  press("acct-save");
  EXPECT_EQ(message(),
            "Added Claude Code (Another endpoint). New Claude Code agents start on it; for one already on the canvas, "
            "right-click it → Account.");
  // The number is still 1: the refused adds above used none up.
  EXPECT_EQ(keychain().memory.items(), (std::map<std::string, std::string>{{"claude-code-1:token", "t0k"}}));
}

// Takes one form through three failures, in each of which the typed keys must stay for the next
// try, and then through a success. The order matters, as the account added at the end is the one
// the locked removal needs.
TEST_F(AccountsSheetTest, KeychainFailuresComeBackInTheMessageLine) {
  open_form();
  w->click("#acct-kind-API keys");
  type_into("Key list", "sk-a sk-b");

  // Locked: nothing is kept.
  keychain().memory.set_locked(true);
  press("acct-save");
  EXPECT_EQ(message(), kLocked);
  EXPECT_TRUE(shows("acct-agent-group"));
  EXPECT_EQ(text_of(sheet().keys_field), "sk-a sk-b");
  keychain().memory.set_locked(false);

  // The second write fails: the first key is taken back out.
  keychain().memory.fail_set(2, secrets::SecretError::refused("no room"));
  press("acct-save");
  // Only the start is compared, as the words after the colon come from the failure itself.
  EXPECT_TRUE(message().starts_with("The keys could not be kept in the keychain: ")) << message();
  // The pool goes in whole or not at all: no single key and no account is left over from the write
  // that succeeded.
  EXPECT_TRUE(keychain().memory.items().empty());
  EXPECT_TRUE(store().snapshot().accounts.empty());

  // A job that goes away unanswered.
  keychain().unwind = true;
  press("acct-save");
  EXPECT_EQ(message(), kNoReply);
  EXPECT_EQ(text_of(sheet().keys_field), "sk-a sk-b");
  // A busy mark left standing would have the store refuse each later add.
  EXPECT_FALSE(store().snapshot().adding);
  keychain().unwind = false;

  // The dropped job cleared the busy mark: the next Add goes through.
  press("acct-save");
  EXPECT_EQ(message(),
            "Added Claude Code (API keys). New Claude Code agents start on it; for one already on the canvas, "
            "right-click it → Account.");

  // Removing from a locked keychain keeps the account.
  keychain().memory.set_locked(true);
  // The first click arms the row and the second removes it. The form was closed by the add, so the
  // list is shown alone.
  w->click("#acct-remove-claude-code-1");
  w->click("#acct-remove-claude-code-1");
  EXPECT_EQ(message(), kLocked);
  // The account and its row stay, so the removal can be tried again once the keychain is unlocked.
  EXPECT_TRUE(store().get("claude-code-1"));
  EXPECT_TRUE(shows("acct-remove-claude-code-1"));
}

TEST_F(AccountsSheetTest, SecretFieldsAreMaskedAndRefuseCopyAndCut) {
  open_form();
  w->click("#acct-kind-API keys");
  type_into("Key list", "sk-secret");
  EXPECT_TRUE(sheet().keys_field.read(t.app()).masked);
  // One dot for each of the nine characters of "sk-secret".
  EXPECT_EQ(sheet().keys_field.read(t.app()).displayed(), "•••••••••");
  // A known text to begin with: a copy or a cut that went through would replace it.
  t.platform().write_clipboard(gui::ClipboardItem{.text = "before"});
  w->key("ctrl-a");
  w->key("ctrl-c");
  w->key("ctrl-x");
  // One look is enough for both keys, since either would have overwritten the text.
  EXPECT_EQ(t.platform().read_clipboard()->text, "before");
  // A cut must not delete either, or the key would be lost without having reached the clipboard.
  EXPECT_EQ(text_of(sheet().keys_field), "sk-secret");

  w->click("#acct-kind-Another endpoint");
  type_into("Endpoint token", "tok-secret");
  EXPECT_TRUE(sheet().token_field.read(t.app()).masked);
  w->key("ctrl-a");
  w->key("ctrl-x");
  EXPECT_EQ(t.platform().read_clipboard()->text, "before");
  EXPECT_EQ(text_of(sheet().token_field), "tok-secret");
  // The name and the address are no secrets and stay readable.
  EXPECT_FALSE(sheet().name_field.read(t.app()).masked);
  EXPECT_FALSE(sheet().base_url_field.read(t.app()).masked);
}

TEST_F(AccountsSheetTest, TypedSecretsAreWipedWhenTheFormOrTheSheetIsLeft) {
  // Fills all four fields, though the form on its own folder draws only the name. The wipe must
  // reach the fields that are not on screen as well.
  const auto fill = [&] {
    with([](AccountsSheet& s, AccountsSheet::Cx& cx) {
      s.name_field.update(cx.app(), [](auto& f, auto& fcx) { f.set_text("Kept", fcx); });
      s.keys_field.update(cx.app(), [](auto& f, auto& fcx) { f.set_text("sk-1 sk-2", fcx); });
      s.base_url_field.update(cx.app(), [](auto& f, auto& fcx) { f.set_text("https://kept", fcx); });
      s.token_field.update(cx.app(), [](auto& f, auto& fcx) { f.set_text("tok", fcx); });
    });
  };
  // Cancel: only the two secrets go.
  open_form();
  fill();
  w->click("#acct-cancel");
  EXPECT_EQ(text_of(sheet().keys_field), "");
  EXPECT_EQ(text_of(sheet().token_field), "");
  EXPECT_EQ(text_of(sheet().name_field), "Kept");
  EXPECT_EQ(text_of(sheet().base_url_field), "https://kept");

  // Close: the secrets go once the sheet is gone, not before.
  fill();
  w->click("#acct-close");
  // The sheet is still moving out here, and the wipe waits for that to end.
  EXPECT_EQ(text_of(sheet().keys_field), "sk-1 sk-2");
  t.advance(200ms);
  EXPECT_FALSE(shows("agent-accounts-sheet"));
  EXPECT_EQ(text_of(sheet().keys_field), "");
  EXPECT_EQ(text_of(sheet().token_field), "");

  // Opened again within the dismissal: it stays open and keeps its fields.
  open();
  fill();
  w->click("#acct-close");
  // Part of the way through the dismissal, which is over after the 200 ms waited above.
  t.advance(100ms);
  open();
  // Goes past the moment at which the first dismissal would have ended, so a wipe still pending
  // from it would show below.
  t.advance(200ms);
  EXPECT_TRUE(shows("agent-accounts-sheet"));
  EXPECT_EQ(text_of(sheet().keys_field), "sk-1 sk-2");

  // With reduced motion, right after the update.
  t.app().set_reduced_motion(true);
  w->click("#acct-close");
  EXPECT_FALSE(shows("agent-accounts-sheet"));
  EXPECT_EQ(text_of(sheet().keys_field), "");
  EXPECT_EQ(text_of(sheet().token_field), "");
}

// Closing the window must not undo an add that is already queued: the store and the worker belong
// to World and finish it without the sheet.
TEST_F(AccountsSheetTest, AReplyAfterTheSheetWentIsDroppedAndTheAccountStands) {
  open_form();
  type_into("Account name", "Late");
  // Saved, then the window and the sheet go before the reply is taken in.
  handle().update(t.app(), [](AccountsSheet& s, AccountsSheet::Cx& cx) { s.save(cx); });
  // Tells whether the sheet still exists without keeping it alive. The save above went through
  // update and not with(), which would have taken the reply in already.
  const auto weak = handle().downgrade();
  // The window's root and the fixture's host both lead to the sheet, so both must go before it
  // can.
  t.app().close_window(w->window());
  w.reset();
  host = {};
  t.app().tick();
  EXPECT_FALSE(weak.upgrade());
  // The reply arrives now. Its continuation was bound to a weak handle and is dropped, as there is
  // no sheet to run it on.
  t.run_until_parked();
  const auto snapshot = store().snapshot();
  ASSERT_EQ(snapshot.accounts.size(), 1u);
  EXPECT_EQ(snapshot.accounts[0].label, "Late");
  // The busy mark is cleared by the job, with no help from the sheet.
  EXPECT_FALSE(snapshot.adding);
  // The account is in the file in the state folder too, not just in memory. The quotes make the
  // search match the whole label.
  EXPECT_NE(test_support::read_text(root() / "agent-accounts.json").find("\"Late\""), std::string::npos);
}

}  // namespace
}  // namespace korvale_desktop::crew::accounts

// Two homes of one person change the roles in the same round: the one that
// loses brings its change back from the sync sheet, and both roles end up
// on both homes; the role both changed takes this home's words, is named
// here, and is said on the other home, which keeps its own words aside.
// The worker is the process's, so this program holds one test.
#include <gtest/gtest.h>

#include "agents/roles/roles.h"
#include "korvale-desktop/account_ui/signed_in.h"
#include "korvale-desktop/settings_sync/replaced.h"
#include "korvale-desktop/settings_sync/settings_sync.h"
#include "korvale-desktop/sync_ui/sync_sheet.h"
#include "platform/gui/testing/testing.h"
#include "secrets/testing/memory_store.h"
#include "sync_fixture.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"

namespace {

namespace fs = std::filesystem;
namespace settings_sync = korvale_desktop::settings_sync;
using korvale_desktop::sync_ui::SyncSheet;
using Names = std::vector<std::string>;

struct Host {
  explicit Host(gui::Cx<Host>& cx) : sheet(cx.create<SyncSheet>(ui_tokens::Palette::dark())) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) { return gui::block().id("host").size_full().child(gui::view(sheet)); }
  gui::Handle<SyncSheet> sheet;
};

// The roles file as the roles store writes it, of (name, instructions).
std::string roles(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::string out = R"({"schema_version":2,"roles":[)";
  bool first = true;
  for (const auto& [name, text] : list) {
    out += (first ? "" : ",") + std::string(R"({"name":")") + name + R"(","instructions":")" + text + R"("})";
    first = false;
  }
  return out + "]}";
}

Names role_list(const fs::path& file) {
  Names out;
  const auto doc = agents::roles::parse(test_support::read_text(file)).value();
  for (const auto& role : doc.roles) out.push_back(role.name + "=" + role.instructions);
  return out;
}

TEST(SyncBringBack, BothHomesKeepBothRolesAndTheRoleBothChangedIsSaidOnEach) {
  test_support::TempDir service_dir;
  test_support::TempDir here;
  test_support::TempDir there;
  cloud_standin::Service service(cloud_standin::Options{.dir = service_dir.path()});
  ASSERT_TRUE(service.start());
  const account::Client client = account::Client::with_redirects(service.url(), "1", 10);
  const std::string on_here = sync_test::sign_in(client, service_dir.path(), "ann@example.test", "here");
  const std::string on_there = sync_test::sign_in(client, service_dir.path(), "ann@example.test", "there");
  const auto key = sync_test::test_key(7);
  auto keychain = std::make_shared<secrets::testing::MemorySecretStore>();
  ASSERT_TRUE(keychain->set("sync", "key", key.code()));
  settings_sync::start(here.path(), service.url(),
                       std::make_shared<account::Account>(client, std::make_unique<sync_test::MemorySession>(on_here)),
                       {.keychain = keychain, .start_thread = false});
  korvale_desktop::account_ui::SIGNED_IN = 2;
  const fs::path here_roles = here.path() / "agent-roles.json";
  const fs::path there_roles = there.path() / "agent-roles.json";
  // Each round a stamp of its own, later than the last.
  std::uint64_t stamp = 0;
  const auto there_round = [&] {
    stamp = std::max(stamp + 1, sync_test::wall_ms());
    auto report = account::sync::run_once(client, on_there, there.path(), key, stamp);
    EXPECT_TRUE(report) << report.error().to_string();
    return report.value_or(account::sync::Report{});
  };
  const auto here_round = [&] {
    const std::uint64_t before = std::max(stamp, sync_test::wall_ms());
    ASSERT_TRUE(test_support::wait_until([&] { return settings_sync::now_ms() > before; }));
    settings_sync::round();
    stamp = settings_sync::now_ms();
    ASSERT_EQ(settings_sync::status().problem, std::nullopt);
  };

  test_support::write_file(here_roles, roles({{"Alpha", "a"}, {"Beta-clash", "b"}}));
  here_round();
  there_round();
  ASSERT_EQ(role_list(there_roles), (Names{"Alpha=a", "Beta-clash=b"}));

  // The same round on both: each adds one and changes Beta-clash.
  test_support::write_file(here_roles, roles({{"Alpha", "a"}, {"Beta-clash", "here's words"}, {"Gamma", "g"}}));
  test_support::write_file(there_roles, roles({{"Alpha", "a"}, {"Beta-clash", "there's words"}, {"Delta", "d"}}));
  ASSERT_EQ(there_round().pushed, (Names{"agent-roles"}));
  here_round();
  EXPECT_EQ(role_list(here_roles), (Names{"Alpha=a", "Beta-clash=there's words", "Delta=d"}));
  const auto lost = settings_sync::replaced();
  ASSERT_EQ(lost.size(), 1u);
  ASSERT_TRUE(lost[0].base);
  EXPECT_EQ(settings_sync::replaced_notice(lost[0]),
            "Another computer's version replaced the change made here before it was synced. Yours is kept as " +
                lost[0].copy.filename().string() + "; Sync settings brings it back.");

  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  ui_kit::text_field::bind_keys(t.app());
  ui_kit::primitives::bind_keys(t.app(), "SyncSheet");
  auto host = t.app().create<Host>();
  auto window = t.open_window({900, 700}, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  t.run_until_parked();
  host.read(t.app()).sheet.update(t.app(), [](SyncSheet& s, auto& cx) { s.open(cx); });
  t.run_until_parked();
  window.click("#sync-bring-back-agent-roles");
  t.run_until_parked();
  const auto said = host.read(t.app()).sheet.read(t.app()).message();
  EXPECT_EQ(said, "This computer's change is back, with the other computer's kept. Both computers changed Beta-clash: "
                  "this computer's is kept there, and the other computer is told when the next round sends it.");
  // Both additions here, Beta-clash in this home's words.
  const Names both = {"Alpha=a", "Beta-clash=here's words", "Delta=d", "Gamma=g"};
  EXPECT_EQ(role_list(here_roles), both);
  EXPECT_TRUE(settings_sync::replaced().empty());

  here_round();
  const auto there_report = there_round();
  EXPECT_EQ(there_report.pulled, (Names{"agent-roles"}));
  EXPECT_EQ(role_list(there_roles), both);
  // The other home keeps its words aside, says which entry, and can bring
  // them back.
  ASSERT_EQ(there_report.kept.size(), 1u);
  const auto& told = there_report.kept[0];
  EXPECT_EQ(told.name, "agent-roles");
  EXPECT_EQ(told.entries, (std::vector<account::sync::Entry>{{"beta-clash", "Beta-clash"}}));
  EXPECT_EQ(role_list(told.copy), (Names{"Alpha=a", "Beta-clash=there's words", "Delta=d"}));
  EXPECT_EQ(settings_sync::replaced_notice(told),
            "Another computer brought its own change back over this computer's Beta-clash. Yours is kept as " +
                told.copy.filename().string() + "; Sync settings brings it back.");
  // Told once: the next rounds say nothing more, and nothing goes back and forth.
  EXPECT_TRUE(there_round().kept.empty());
  here_round();
  EXPECT_TRUE(settings_sync::replaced().empty());
  EXPECT_EQ(role_list(here_roles), both);
}

}  // namespace

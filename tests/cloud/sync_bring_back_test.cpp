// Two homes of one person change the roles in the same round: the one that
// loses brings its change back from the sync sheet, and both roles end up
// on both homes; the role both changed takes this home's words, is named
// here, and is said on the other home, which keeps its own words aside.
// The worker is the process's, so this program holds one test.
#include <gtest/gtest.h>

#include "agents/roles/roles.h"
#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/cloud/sync/settings_sync.h"
#include "korvale-desktop/cloud/sync/sheet/sync_sheet.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "platform/gui/testing/testing.h"
#include "sync_homes.h"
#include "test_support/test_support.h"
#include "ui_kit/icon.h"
#include "ui_kit/primitives.h"
#include "ui_kit/text_field.h"

namespace {

namespace fs = std::filesystem;
using korvale_desktop::cloud::sync::SyncSheet;
using Names = std::vector<std::string>;

struct Host {
  Host(gui::Cx<Host>& cx, std::shared_ptr<korvale_desktop::cloud::sync::SyncWorker> sync)
      : sheet(cx.create<SyncSheet>(ui_tokens::Palette::dark(), std::move(sync))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<SyncSheet> sheet;
};

// The roles file as the roles store writes it.
std::string roles(std::vector<agents::roles::AgentRole> list) {
  return korvale_desktop::crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

Names role_list(const fs::path& file) {
  Names out;
  const auto doc = agents::roles::parse(test_support::read_text(file)).value();
  for (const auto& role : doc.roles) out.push_back(role.name + "=" + role.instructions);
  return out;
}

TEST(SyncBringBack, BothHomesKeepBothRolesAndTheRoleBothChangedIsSaidOnEach) {
  sync_test::WorkerHomes homes;
  ASSERT_TRUE(homes.start_worker());
  const fs::path here_roles = homes.here.path() / "agent-roles.json";
  const fs::path there_roles = homes.there.path() / "agent-roles.json";
  const auto here_round = [&] { homes.here_round(); };
  const auto there_round = [&] { return homes.there_round(); };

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
  const auto lost = homes.worker->offers();
  ASSERT_EQ(lost.size(), 1u);
  ASSERT_TRUE(lost[0].kept.base);
  EXPECT_EQ(korvale_desktop::cloud::sync::replaced_notice(lost[0].kept),
            "Another computer's version replaced the change made here before it was synced. Your own version is "
            "kept; Sync settings brings it back.");

  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  ui_kit::text_field::bind_keys(t.app());
  ui_kit::primitives::bind_keys(t.app(), "SyncSheet");
  auto host = t.app().create<Host>(homes.worker);
  auto window = t.open_window({900, 700}, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  t.run_until_parked();
  host.read(t.app()).sheet.update(t.app(), [](SyncSheet& s, auto& cx) { s.open(cx); });
  t.run_until_parked();
  window.click("#sync-take-" + lost[0].id);
  t.run_until_parked();
  const auto said = host.read(t.app()).sheet.read(t.app()).message();
  EXPECT_EQ(said,
            "This computer's change is back, with the other computer's kept. Both computers changed Beta-clash: "
            "this computer's is kept there, and the other computer is told when the next round sends it.");
  // Both additions here, Beta-clash in this home's words.
  const Names both = {"Alpha=a", "Beta-clash=here's words", "Delta=d", "Gamma=g"};
  EXPECT_EQ(role_list(here_roles), both);
  EXPECT_TRUE(homes.worker->offers().empty());

  here_round();
  const auto there_report = there_round();
  EXPECT_EQ(there_report.pulled, (Names{"agent-roles"}));
  EXPECT_EQ(role_list(there_roles), both);
  // The other home keeps its words aside, says which entry, and can bring
  // them back.
  ASSERT_EQ(there_report.kept.size(), 1u);
  const auto& told = there_report.kept[0];
  EXPECT_EQ(told.name, "agent-roles");
  EXPECT_EQ(told.entries, (std::vector<settings_sync::Entry>{{"beta-clash", "Beta-clash"}}));
  EXPECT_EQ(role_list(told.copy), (Names{"Alpha=a", "Beta-clash=there's words", "Delta=d"}));
  EXPECT_EQ(korvale_desktop::cloud::sync::replaced_notice(told),
            "Another computer brought its own change back over this computer's Beta-clash. Your own version is "
            "kept; Sync settings brings it back.");
  // Told once: the next rounds say nothing more, and nothing goes back and forth.
  EXPECT_TRUE(there_round().kept.empty());
  here_round();
  EXPECT_TRUE(homes.worker->offers().empty());
  EXPECT_EQ(role_list(here_roles), both);
}

}  // namespace

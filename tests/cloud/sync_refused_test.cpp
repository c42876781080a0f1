// What a round would not take stays where the person can take it, and what
// is offered goes once it no longer applies. "There" seals the way older
// builds do (a nonce of random bytes, a deletion as an empty blob alone):
// here the guard refuses both, the sync sheet says so with what to do, and
// its button takes them. A change of this home's that lost is offered back
// until a later change of the document made here goes up, or bringing it
// back would change nothing. The worker is the process's, so this program
// holds one test.
#include <gtest/gtest.h>

#include "agents/roles/roles.h"
#include "korvale-desktop/cloud/sync/replaced.h"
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
namespace ks = korvale_desktop::cloud::sync;
using ks::SyncSheet;
using Names = std::vector<std::string>;

struct Host {
  Host(gui::Cx<Host>& cx, std::shared_ptr<ks::SyncWorker> sync)
      : sheet(cx.create<SyncSheet>(ui_tokens::Palette::dark(), std::move(sync))) {}
  gui::Element render(gui::Window&, gui::Cx<Host>&) {
    return gui::block().id("host").size_full().child(gui::view(sheet));
  }
  gui::Handle<SyncSheet> sheet;
};

std::string roles(std::vector<agents::roles::AgentRole> list) {
  return korvale_desktop::crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

Names role_list(const fs::path& file) {
  Names out;
  const auto doc = agents::roles::parse(test_support::read_text(file)).value();
  for (const auto& role : doc.roles) out.push_back(role.name + "=" + role.instructions);
  return out;
}

Names offered(ks::SyncWorker& worker) {
  Names out;
  for (const auto& kept : worker.replaced()) out.push_back(kept.name + (kept.refused ? " refused" : " lost"));
  return out;
}

TEST(SyncRefused, WhatTheGuardRefusesIsOfferedAndTakenAndStaleOffersGo) {
  sync_test::WorkerHomes homes;
  ASSERT_TRUE(homes.start_worker());
  const fs::path here_roles = homes.here.path() / "agent-roles.json";
  const fs::path there_roles = homes.there.path() / "agent-roles.json";
  const auto here_round = [&] { homes.here_round(); };
  // An upload from "there" as an older build makes it: its own stamp, a
  // nonce that reads as none (or an empty blob for a deletion).
  const auto older_build_puts = [&](const std::string& name, const std::string& blob) {
    homes.stamp = std::max(homes.stamp + 1, sync_test::wall_ms());
    ASSERT_TRUE(homes.client.sync_put(homes.ann_there, name, homes.stamp, blob));
  };

  gui::testing::TestApp t;
  ui_kit::icon::Assets::install(t.app());
  ui_kit::text_field::bind_keys(t.app());
  ui_kit::primitives::bind_keys(t.app(), "SyncSheet");
  auto host = t.app().create<Host>(homes.worker);
  auto window = t.open_window({900, 700}, [host](gui::Window&, gui::App&) { return gui::AnyView(host); });
  t.run_until_parked();
  host.read(t.app()).sheet.update(t.app(), [](SyncSheet& s, auto& cx) { s.open(cx); });
  t.run_until_parked();
  const auto message = [&] { return host.read(t.app()).sheet.read(t.app()).message(); };

  // 1. A version sealed with random bytes: refused, kept, said, taken.
  test_support::write_file(here_roles, roles({{"Alpha", "a"}}));
  ASSERT_NO_FATAL_FAILURE(here_round());
  const std::string theirs = roles({{"Alpha", "a"}, {"Beta", "from an older build"}});
  ASSERT_NO_FATAL_FAILURE(older_build_puts("agent-roles", homes.key.seal("agent-roles", theirs, 1).value()));
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_EQ(role_list(here_roles), (Names{"Alpha=a"}));
  ASSERT_EQ(offered(*homes.worker), (Names{"agent-roles refused"}));
  EXPECT_TRUE(homes.worker->status().refused.empty()) << "said on its own line, not twice";
  const auto refused = homes.worker->replaced()[0];
  EXPECT_EQ(ks::replaced_line(refused),
            "Roles: a version from another computer was not taken (it carries no time it was sealed at, as an older "
            "Korvale seals: update Korvale on your other computers). It is kept as " +
                refused.copy.filename().string() +
                ": Take it puts its changes here, and the next round sends them to your other computers.");
  EXPECT_EQ(ks::take_label(refused), "Take it");
  t.run_until_parked();
  window.click("#sync-bring-back-agent-roles");
  t.run_until_parked();
  EXPECT_EQ(message(),
            "The other computer's version is taken, with this computer's changes kept; the next round "
            "sends it on.");
  EXPECT_EQ(role_list(here_roles), (Names{"Alpha=a", "Beta=from an older build"}));
  EXPECT_TRUE(homes.worker->replaced().empty());
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_EQ(homes.there_round().pulled, (Names{"agent-roles"}));
  EXPECT_EQ(role_list(there_roles), (Names{"Alpha=a", "Beta=from an older build"}));

  // 2. A deletion sent the older way over a sealed version: offered, taken.
  const fs::path here_left = homes.here.path() / "arrangements" / "left.json";
  test_support::write_file(here_left,
                           R"({"schema_version":1,"name":"Left","nodes":[],"connections":[],"origin":{"x":0,"y":0}})");
  ASSERT_NO_FATAL_FAILURE(here_round());
  ASSERT_NO_FATAL_FAILURE(older_build_puts("arrangement:left", ""));
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_TRUE(fs::exists(here_left));
  ASSERT_EQ(offered(*homes.worker), (Names{"arrangement:left refused"}));
  EXPECT_EQ(ks::take_label(homes.worker->replaced()[0]), "Delete it here");
  t.run_until_parked();
  window.click("#sync-bring-back-arrangement:left");
  t.run_until_parked();
  EXPECT_FALSE(fs::exists(here_left));
  ASSERT_TRUE(message());
  EXPECT_TRUE(
      message()->starts_with("The deletion is taken: the file is removed here (this computer's version is kept "
                             "as arrangement-left.local-"))
      << *message();
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_TRUE(homes.worker->replaced().empty());

  // 3. A change of this home's that lost stays offered through rounds
  // that change nothing, and goes once a later change made here went up.
  const auto lose_one = [&](const std::string& mine, const std::string& theirs_now) {
    test_support::write_file(here_roles, mine);
    test_support::write_file(there_roles, theirs_now);
    ASSERT_EQ(homes.there_round().pushed, (Names{"agent-roles"}));
    ASSERT_NO_FATAL_FAILURE(here_round());
    ASSERT_EQ(offered(*homes.worker), (Names{"agent-roles lost"}));
  };
  ASSERT_NO_FATAL_FAILURE(lose_one(roles({{"Alpha", "here"}}), roles({{"Alpha", "there"}})));
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_EQ(offered(*homes.worker), (Names{"agent-roles lost"})) << "a round that changed nothing took it down";
  test_support::write_file(here_roles, roles({{"Alpha", "there"}, {"Gamma", "later, here"}}));
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_TRUE(homes.worker->replaced().empty()) << "a later change made here went up; the offer stayed";

  // 4. ... or once bringing it back would change nothing: the other home
  // came to the same words.
  ASSERT_NO_FATAL_FAILURE(homes.there_round());
  ASSERT_NO_FATAL_FAILURE(lose_one(roles({{"Alpha", "same"}, {"Gamma", "later, here"}}),
                                   roles({{"Alpha", "other"}, {"Gamma", "later, here"}})));
  test_support::write_file(there_roles, roles({{"Alpha", "same"}, {"Gamma", "later, here"}}));
  ASSERT_EQ(homes.there_round().pushed, (Names{"agent-roles"}));
  ASSERT_NO_FATAL_FAILURE(here_round());
  EXPECT_EQ(role_list(here_roles), (Names{"Alpha=same", "Gamma=later, here"}));
  EXPECT_TRUE(homes.worker->replaced().empty()) << "an offer that would change nothing stayed";
}

}  // namespace

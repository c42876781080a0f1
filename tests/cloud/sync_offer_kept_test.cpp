// What the sync sheet offers, against the stand-in as a hostile service
// that holds no key and a third computer that seals as older builds do:
// offers and dismissals outlast a restart of the desktop; an offer drawn
// never changes under the pointer (what was read stays where it stood,
// marked replaced; another version is another offer, drawn apart and marked
// new, and a press writes only what stood on the sheet long enough to
// read); a version older than the one agreed here says so,
// whatever the service lists it under, and says field by field what taking
// it changes.
#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "agents/roles/roles.h"
#include "korvale-desktop/cloud/sync/offer_text.h"
#include "korvale-desktop/crew/caps/caps_file.h"
#include "korvale-desktop/crew/roles/roles_file.h"
#include "platform/json/tree.h"
#include "sync_homes.h"
#include "sync_sheet_ui.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ks = korvale_desktop::cloud::sync;
using Names = std::vector<std::string>;
using agents::roles::AgentRole;
using sync_test::Sheet;

constexpr const char* kAnn = "ann@example.test";

std::string roles(std::vector<AgentRole> list) {
  return korvale_desktop::crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

Names role_names(const fs::path& file) {
  Names out;
  const auto doc = agents::roles::parse(test_support::read_text(file)).value();
  for (const auto& role : doc.roles) out.push_back(role.name);
  return out;
}

std::string caps(korvale_desktop::crew::caps::CapMap map) { return korvale_desktop::crew::caps::to_text(map); }

std::string local_minute(std::uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&seconds));
  return text;
}

// The offers by what they are: "agent-caps refused", "agent-roles lost".
Names offered(ks::SyncWorker& worker) {
  Names out;
  for (const auto& offer : worker.offers())
    out.push_back(offer.kept.name + (offer.kept.refused ? " refused" : " lost"));
  return out;
}

std::optional<ks::Offer> offer_of(ks::SyncWorker& worker, const std::string& name, bool refused) {
  for (const auto& offer : worker.offers()) {
    if (offer.kept.name == name && offer.kept.refused.has_value() == refused) return offer;
  }
  return std::nullopt;
}

class KeptOffers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(homes_.start_worker());
    third_ = sync_test::sign_in(homes_.client, homes_.service_dir.path(), kAnn, "third");
  }
  // A third computer uploads as the older builds seal: its own stamp as
  // the number, a nonce of random bytes in the blob.
  void third_puts(const std::string& name, const std::string& bytes) {
    homes_.stamp = std::max(homes_.stamp + 1, sync_test::wall_ms());
    ASSERT_TRUE(homes_.client.sync_put(third_, name, homes_.stamp, homes_.key.seal(name, bytes).value()));
  }
  // The blob and number the service holds of a document.
  std::pair<std::string, std::uint64_t> held_blob(const std::string& name) {
    const auto doc = json::parse_tree(homes_.service.sync_held()).value().at(kAnn).at(name);
    return {doc.at("blob").get<std::string>(), doc.at("updated_ms").get<std::uint64_t>()};
  }
  std::string held(const std::string& name) {
    return homes_.key.open(name, held_blob(name).first).value_or("<does not open>");
  }
  fs::path here(const std::string& file) { return homes_.here.path() / file; }
  fs::path there(const std::string& file) { return homes_.there.path() / file; }
  // The caps at 3 here and a third computer's 1 offered, on the sheet
  // opened and read for a while: the offer.
  ks::Offer caps_offered_on(Sheet& ui) {
    test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 3}}));
    homes_.here_round();
    third_puts("agent-caps", caps({{"claude_code", 1}}));
    homes_.here_round();
    auto offer = offer_of(*homes_.worker, "agent-caps", true);
    EXPECT_TRUE(offer) << "nothing offered";
    ui.open();
    ui.settle();
    return offer.value_or(ks::Offer{});
  }

  sync_test::WorkerHomes homes_;
  std::string third_;
};

// A lost conflict's change and a third computer's refused version stay
// offered through a restart between the round and the press, with the
// same words, and a dismissal stays dismissed: the service listing that
// version again brings nothing back.
TEST_F(KeptOffers, OffersAndDismissalsOutlastARestartOfTheDesktop) {
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "a"}}));
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  homes_.there_round();
  // The same round on both: here's Beta-r1 loses to there's Gamma.
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "a"}, {"Beta-r1", "b"}}));
  test_support::write_file(there("agent-roles.json"), roles({{"Alpha", "a"}, {"Gamma", "g"}}));
  ASSERT_EQ(homes_.there_round().pushed, (Names{"agent-roles"}));
  homes_.here_round();
  // A third computer's caps, and its roles, which the person dismisses.
  third_puts("agent-caps", caps({{"claude_code", 6}}));
  homes_.here_round();
  third_puts("agent-roles", roles({{"Alpha", "a"}, {"Gamma", "g"}, {"Omega", "unwanted"}}));
  homes_.here_round();
  ASSERT_EQ(offered(*homes_.worker), (Names{"agent-roles lost", "agent-caps refused", "agent-roles refused"}));
  const std::string unwanted_blob = held_blob("agent-roles").first;
  homes_.worker->dismiss(offer_of(*homes_.worker, "agent-roles", true)->id);
  const auto before = homes_.worker->offers();
  std::vector<std::string> said;
  for (const auto& offer : before) said.push_back(ks::offer_line(offer));

  homes_.restart_worker();
  EXPECT_EQ(homes_.worker->offers(), before) << "a restart changed what is offered";
  // Rounds after the restart: the cursor is past both versions, and the
  // service lists the dismissed one again.
  homes_.here_round();
  homes_.service.lie_in_sync_list(kAnn, "agent-roles", sync_test::wall_ms() + 60'000, unwanted_blob);
  homes_.here_round();
  EXPECT_EQ(offered(*homes_.worker), (Names{"agent-roles lost", "agent-caps refused"}));

  Sheet ui(homes_.worker);
  ui.open();
  for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(ui.text("sync-offer-" + before[k].id), said[k]);
  EXPECT_TRUE(said[0].ends_with("Bring mine back: adds Beta-r1. The next round sends it to your other computers."))
      << said[0];
  EXPECT_TRUE(said[1].ends_with("Take it: claude_code 2 \u2192 6. The next round sends it to your other computers."))
      << said[1];
  ui.click("sync-take-" + before[0].id);
  ui.settle();
  ui.click("sync-take-" + before[1].id);
  EXPECT_EQ(role_names(here("agent-roles.json")), (Names{"Alpha", "Gamma", "Beta-r1"}));
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 6}}));
  EXPECT_TRUE(homes_.worker->offers().empty());
  homes_.restart_worker();
  EXPECT_TRUE(homes_.worker->offers().empty()) << "an offer taken came back after a restart";
  homes_.here_round();
  EXPECT_EQ(held("agent-caps"), caps({{"claude_code", 6}}));
  EXPECT_EQ(role_names(there("agent-roles.json")), (Names{"Alpha", "Gamma"}));
  homes_.there_round();
  EXPECT_EQ(role_names(there("agent-roles.json")), (Names{"Alpha", "Gamma", "Beta-r1"}));
}

// A file of offers that does not read is moved aside and said on the
// sheet; the versions it offered are still in "sync-backups", and what the
// next rounds keep aside is offered and kept again.
TEST_F(KeptOffers, AnOffersFileThatDoesNotReadIsSaidAndLosesNothing) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  third_puts("agent-caps", caps({{"claude_code", 4}}));
  homes_.here_round();
  const auto copy = offer_of(*homes_.worker, "agent-caps", true).value().kept.copy;
  test_support::write_file(here("sync-offers.json"), "{\"schema_version\":1,\"offers\":[{\"id\":");
  homes_.restart_worker();
  EXPECT_TRUE(homes_.worker->offers().empty());
  Sheet ui(homes_.worker);
  ui.open();
  const std::string problem = ui.text("sync-offers-problem");
  EXPECT_TRUE(problem.starts_with("sync-offers.json could not be read (")) << problem;
  EXPECT_NE(problem.find("it was kept as sync-offers.json.unreadable-"), std::string::npos) << problem;
  EXPECT_EQ(test_support::read_text(copy), caps({{"claude_code", 4}}));

  third_puts("agent-caps", caps({{"claude_code", 5}}));
  homes_.here_round();
  ASSERT_EQ(offered(*homes_.worker), (Names{"agent-caps refused"}));
  homes_.restart_worker();
  EXPECT_EQ(offered(*homes_.worker), (Names{"agent-caps refused"}));
}

// The sheet shows "Take it: claude_code 3 → 1" and the service lists
// another version while it is open. What was read stays where it stood,
// marked replaced, without a button: a press there, 0.3 s, 1.5 s or 6 s
// after the swap, writes nothing and says so beside the new version, which
// is drawn apart, marked new, its buttons only once it has stood a while;
// its own press writes its own words. A press on the old offer as it was
// drawn, landing after the round, writes nothing either.
TEST_F(KeptOffers, AVersionSwappedWhileTheSheetIsOpenNeverTakesThePlaceOfTheOneRead) {
  Sheet ui(homes_.worker);
  const auto first = caps_offered_on(ui);
  const std::string first_line = ui.text("sync-offer-" + first.id);
  ASSERT_TRUE(first_line.ends_with("Take it: claude_code 3 \u2192 1. The next round sends it to your other computers."))
      << first_line;
  const auto first_take = ui.centre_of("sync-take-" + first.id);
  const auto first_dismiss = ui.centre_of("sync-dismiss-" + first.id);
  ASSERT_TRUE(first_take && first_dismiss);

  // The same version listed again is the same offer, drawn as it was.
  homes_.service.lie_in_sync_list(kAnn, "agent-caps", sync_test::wall_ms() + 60'000);
  homes_.here_round();
  ui.redraw();
  EXPECT_EQ(homes_.worker->offers(), std::vector<ks::Offer>{first});
  EXPECT_EQ(ui.centre_of("sync-take-" + first.id), first_take);

  third_puts("agent-caps", caps({{"claude_code", 2}}));
  homes_.here_round();
  const auto second = offer_of(*homes_.worker, "agent-caps", true).value();
  ASSERT_NE(second.id, first.id);
  ui.redraw();  // the swap, as the sheet draws it
  // Neither version carries a date: the one below is the one the service
  // sent since, and no figure of what was read stays to mislead.
  EXPECT_EQ(ui.text("sync-replaced-" + first.id),
            "Replaced by the offer below, which the service sent since: " + ks::offer_what(first));
  EXPECT_TRUE(first_line.starts_with(ks::offer_what(first))) << first_line;
  EXPECT_FALSE(ui.has("sync-offer-" + first.id));
  EXPECT_FALSE(ui.has("sync-take-" + first.id));
  const std::string line = ui.text("sync-offer-" + second.id);
  EXPECT_TRUE(line.starts_with("New: Concurrency caps: the service sent a version with no date.")) << line;
  EXPECT_TRUE(line.ends_with("Take it: claude_code 3 \u2192 2. The next round sends it to your other computers."))
      << line;
  EXPECT_TRUE(ui.stands_above("sync-replaced-" + first.id, "sync-offer-" + second.id));
  ui.save_shot("korvale_sync_sheet_swapped.ppm");

  const std::string replaced =
      "Nothing was changed: the offer you pressed was replaced by this one. Read it before you take it.";
  using namespace std::chrono_literals;
  auto since_swap = 0ms;
  for (const auto at : {300ms, 1500ms, 6000ms}) {
    SCOPED_TRACE(fmt::format("{} ms after the swap", at.count()));
    ui.t_.advance(at - since_swap);
    ui.t_.run_until_parked();
    since_swap = at;
    for (const gui::Point where : {*first_take, *first_dismiss}) {
      EXPECT_TRUE(ui.covers("sync-replaced-" + first.id + "-row", where)) << "what was read moved";
      ui.click_at(where);
      EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));
      EXPECT_EQ(ui.text("sync-note-" + second.id), replaced);
      EXPECT_EQ(homes_.worker->offers(), std::vector<ks::Offer>{second}) << "a press on what was replaced dismissed";
    }
  }
  ui.save_shot("korvale_sync_sheet_replaced_pressed.ppm");
  // Pressed as it was drawn, the press landing after the round.
  ui.act([&](ks::SyncSheet& s, auto& cx) { s.take(first, cx); });
  EXPECT_EQ(ui.text("sync-note-" + second.id), replaced);
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));

  ui.click("sync-take-" + second.id);
  EXPECT_EQ(ui.message(), "Taken here (claude_code 3 \u2192 2); the next round sends it to your other computers.");
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 2}}));
  EXPECT_FALSE(ui.has("sync-note-" + second.id));
  EXPECT_TRUE(ui.text("sync-taken-" + second.id).starts_with("Taken: Concurrency caps:"));
  homes_.here_round();
  EXPECT_EQ(held("agent-caps"), caps({{"claude_code", 2}}));
}

// An offer that goes while the sheet is open, nothing in its place (this
// computer came to its words itself), stays where it stood, said no longer
// offered; a press there writes nothing and says why.
TEST_F(KeptOffers, AnOfferThatGoesWhileTheSheetIsOpenStaysWhereItStood) {
  Sheet ui(homes_.worker);
  const auto offer = caps_offered_on(ui);
  const std::string line = ui.text("sync-offer-" + offer.id);
  const auto pointer = ui.centre_of("sync-take-" + offer.id);
  ASSERT_TRUE(pointer);

  const std::string own = caps({{"claude_code", 1}, {"codex", 2}});
  test_support::write_file(here("agent-caps.json"), own);
  homes_.here_round();
  ASSERT_TRUE(homes_.worker->offers().empty());
  ui.redraw();
  EXPECT_EQ(ui.text("sync-replaced-" + offer.id), "No longer offered: " + ks::offer_what(offer));
  EXPECT_EQ(ui.text("sync-replaced-" + offer.id).find("\u2192"), std::string::npos) << "figures that no longer hold";
  ui.click_at(*pointer);
  EXPECT_EQ(ui.message(), "Nothing was changed: that is no longer offered.");
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), own);
}

// The service lists one version of the caps, sealed after the one agreed
// here, then another: which one is newer is told by the stamps sealed in
// them, never by the order the service sent them in.
TEST_F(KeptOffers, TheWordsOfAReplacedOfferFollowWhichVersionWasSealedLater) {
  struct Case {
    const char* what;
    std::int64_t second_after_first_ms;
    int first_cap, second_cap;  // each case's own versions: a dismissed one is not offered again
    std::string mark;
  };
  const Case cases[] = {
      {"sealed later", 60'000, 6, 5, "Replaced by the newer offer below: "},
      {"sealed earlier", -60'000, 4, 2,
       "Replaced by the offer below, which the service sent since, though it was sealed before this one: "},
  };
  std::uint64_t stamp_step = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 7}}));
    homes_.here_round();
    // Both sealed after the agreed version and listed under other numbers:
    // refused as listed under another time, each kept to be taken.
    const std::uint64_t first_sealed = homes_.stamp + 600'000 + stamp_step;
    stamp_step += 600'000;
    const auto list = [&](int cap, std::uint64_t sealed) {
      homes_.service.lie_in_sync_list(kAnn, "agent-caps", sealed + 1,
                                      homes_.key.seal("agent-caps", caps({{"claude_code", cap}}), sealed).value());
      homes_.here_round();
    };
    list(c.first_cap, first_sealed);
    const auto first = offer_of(*homes_.worker, "agent-caps", true).value();
    ASSERT_EQ(first.kept.sealed_ms, first_sealed);
    Sheet ui(homes_.worker);
    ui.open();
    ui.settle();
    list(c.second_cap, static_cast<std::uint64_t>(static_cast<std::int64_t>(first_sealed) + c.second_after_first_ms));
    const auto second = offer_of(*homes_.worker, "agent-caps", true).value();
    ASSERT_NE(second.id, first.id);
    ui.redraw();
    EXPECT_EQ(ui.text("sync-replaced-" + first.id), c.mark + ks::offer_what(first));
    EXPECT_TRUE(ui.text("sync-offer-" + second.id)
                    .ends_with(fmt::format("Take it: claude_code 7 \u2192 {}. The next round sends it to your other "
                                           "computers.",
                                           c.second_cap)))
        << ui.text("sync-offer-" + second.id);
    if (c.second_after_first_ms < 0) ui.save_shot("korvale_sync_sheet_replaced_by_older.ppm");
    homes_.worker->dismiss(second.id);
  }
}

// A press on an offer whose kept copy changed under it writes nothing, and
// what the sheet says after it matches what it shows: no longer offered,
// with nothing left to look again at.
TEST_F(KeptOffers, APressOnAnOfferWhoseKeptCopyChangedSaysItIsNoLongerOffered) {
  Sheet ui(homes_.worker);
  const auto offer = caps_offered_on(ui);
  ASSERT_TRUE(ui.has("sync-take-" + offer.id));
  test_support::write_file(offer.kept.copy, caps({{"claude_code", 8}}));
  ui.click("sync-take-" + offer.id);
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));
  EXPECT_TRUE(homes_.worker->offers().empty());
  EXPECT_EQ(ui.text("sync-replaced-" + offer.id), "No longer offered: " + ks::offer_what(offer));
  EXPECT_EQ(ui.message(), "Nothing was changed: that is no longer offered.");
  EXPECT_FALSE(ui.has("sync-note-" + offer.id));
}

// A hostile service lists the roles sealed under another code once, then
// the version agreed here again: the refusal is said while it holds, in the
// sheets' words, and gone from the next round that reads the roles fine.
TEST_F(KeptOffers, ARefusalNoLaterRoundMakesAgainIsNoLongerSaid) {
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "a"}}));
  homes_.here_round();
  const auto [good, number] = held_blob("agent-roles");
  const auto other = *settings_sync::SyncKey::generate();
  homes_.service.hold_sync_doc(kAnn, "agent-roles", number + 1, other.seal("agent-roles", roles({})).value());
  homes_.here_round();
  const std::string said =
      "Roles could not be opened with this computer's sync code: it was changed on its way, or another computer "
      "seals with a different code. It is asked for again each round";
  EXPECT_EQ(homes_.worker->status().refused, Names{said});
  Sheet ui(homes_.worker);
  ui.open();
  EXPECT_EQ(ui.text("sync-refused"), "One document was refused, the others synced: " + said + ".");

  homes_.service.hold_sync_doc(kAnn, "agent-roles", number, good);
  for (int round = 1; round <= 4; ++round) {
    homes_.here_round();
    EXPECT_EQ(homes_.worker->status().refused, Names{}) << "round " << round;
  }
  ui.redraw();
  EXPECT_FALSE(ui.has("sync-refused"));
  EXPECT_EQ(role_names(here("agent-roles.json")), Names{"Alpha"});
}

// A version that comes while the sheet is open has no button until it has
// stood as drawn for a while; a press on it sooner writes nothing and says
// why beside it.
TEST_F(KeptOffers, ANewVersionActsOnlyOnceItHasStoodInView) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 3}}));
  homes_.here_round();
  Sheet ui(homes_.worker);
  ui.open();
  third_puts("agent-caps", caps({{"claude_code", 4}}));
  homes_.here_round();
  const auto offer = offer_of(*homes_.worker, "agent-caps", true).value();
  ui.redraw();
  EXPECT_TRUE(ui.text("sync-offer-" + offer.id).starts_with("New: ")) << ui.text("sync-offer-" + offer.id);
  EXPECT_FALSE(ui.has("sync-take-" + offer.id));
  ui.act([&](ks::SyncSheet& s, auto& cx) { s.take(offer, cx); });
  EXPECT_EQ(ui.text("sync-note-" + offer.id),
            "Nothing was changed: that offer had only just been drawn. Read it, then press again.");
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));
  ui.settle();
  ui.click("sync-take-" + offer.id);
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 4}}));
}

// The service lists this computer's own older version, sealed before the
// one agreed here, under a number later than both: it is refused as older,
// and the offer says so before anything else, with what taking it puts back.
TEST_F(KeptOffers, AnOldBlobRelistedUnderANewNumberIsSaidOlder) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  const auto [old_blob, old_sealed] = held_blob("agent-caps");
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 3}}));
  homes_.here_round();
  const std::uint64_t agreed = held_blob("agent-caps").second;
  homes_.service.lie_in_sync_list(kAnn, "agent-caps", sync_test::wall_ms() + 60'000, old_blob);
  homes_.here_round();
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));
  const auto offer = offer_of(*homes_.worker, "agent-caps", true).value();
  EXPECT_EQ(offer.kept.refused, settings_sync::Verdict::Older);
  EXPECT_EQ(ks::offer_line(offer),
            "Concurrency caps: the service sent a version sealed " + local_minute(old_sealed) +
                ", older than the one this computer has (sealed " + local_minute(agreed) +
                "). It was kept aside, not used; taking it puts back what was changed after it. Take it: claude_code 3 \u2192 2. The next round "
                "sends it to your other computers.");
}

// An older genuine version of the roles listed as the newest: the offer
// says it is older and names every field taking it changes, a role's rules
// flag by flag and its instructions as the lines that change.
TEST_F(KeptOffers, AnOlderRolesVersionSaysEveryFieldItPutsBack) {
  const std::string steps = "Read the change.\nList what looks wrong.\n";
  test_support::write_file(
      here("agent-roles.json"),
      roles({{"Gatekeeper", "Check each step."}, {"Scribe", steps + "Then apply the fixes you judge safe."}}));
  homes_.here_round();
  const std::string old_blob = held_blob("agent-roles").first;
  AgentRole gatekeeper{"Gatekeeper", "Check each step."};
  gatekeeper.rules = {.read_only = true, .ask_permissions = true};
  test_support::write_file(here("agent-roles.json"),
                           roles({gatekeeper, {"Scribe", steps + "Never change a file yourself."}}));
  homes_.here_round();
  homes_.service.lie_in_sync_list(kAnn, "agent-roles", sync_test::wall_ms() + 60'000, old_blob);
  homes_.here_round();
  const auto offer = offer_of(*homes_.worker, "agent-roles", true).value();
  const std::string line = ks::offer_line(offer);
  EXPECT_TRUE(line.starts_with("Roles: the service sent a version sealed ")) << line;
  EXPECT_NE(line.find(", older than the one this computer has (sealed "), std::string::npos) << line;
  EXPECT_TRUE(
      line.ends_with("Take it: Gatekeeper: read-only on \u2192 off, always asks on \u2192 off; Scribe: "
                     "instructions \u201cNever change a file yourself.\u201d \u2192 \u201cThen apply the fixes "
                     "you judge safe.\u201d. The next round sends it to your other computers."))
      << line;
}

}  // namespace

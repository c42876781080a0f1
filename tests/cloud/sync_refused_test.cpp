// What the sync sheet offers, against the stand-in as the service, a third
// computer that seals as older builds do (a nonce of random bytes, so no
// date) and a hostile service that relists what it holds: an offer says
// what the version is and what taking it changes, entry by entry; a press
// writes exactly what was shown, and nothing when the file changed since;
// a version the reader cannot read whole is never taken; an offer stays
// while taking it would change something, through unrelated edits on both
// homes, and never rolls back a version agreed after it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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
using sync_test::Sheet;

constexpr const char* kAnn = "ann@example.test";

std::string roles(std::vector<agents::roles::AgentRole> list) {
  return korvale_desktop::crew::roles::to_text({.schema_version = 2, .roles = std::move(list)});
}

Names role_list(const fs::path& file) {
  Names out;
  const auto doc = agents::roles::parse(test_support::read_text(file)).value();
  for (const auto& role : doc.roles) out.push_back(role.name + "=" + role.instructions);
  return out;
}

std::string caps(korvale_desktop::crew::caps::CapMap map) { return korvale_desktop::crew::caps::to_text(map); }

// The offer of `name` of that kind, if there is one.
std::optional<ks::Offer> offer_of(ks::SyncWorker& worker, const std::string& name, bool refused) {
  for (const auto& offer : worker.offers()) {
    if (offer.kept.name == name && offer.kept.refused.has_value() == refused) return offer;
  }
  return std::nullopt;
}

// The offers as "name refused" or "name lost".
Names offered(ks::SyncWorker& worker) {
  Names out;
  for (const auto& offer : worker.offers())
    out.push_back(offer.kept.name + (offer.kept.refused ? " refused" : " lost"));
  return out;
}

std::string id_of(const ks::Offer& offer) { return offer.id; }

// A stamp as a local time, read by the C library itself.
std::string local_minute(std::uint64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", std::localtime(&seconds));
  return text;
}

class SyncOffers : public ::testing::Test {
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
  // What the service holds of a document, opened.
  std::string held(const std::string& name) {
    const auto docs = json::parse_tree(homes_.service.sync_held()).value().at(kAnn);
    return homes_.key.open(name, docs.at(name).at("blob").get<std::string>()).value_or("<does not open>");
  }
  fs::path here(const std::string& file) { return homes_.here.path() / file; }
  fs::path there(const std::string& file) { return homes_.there.path() / file; }

  sync_test::WorkerHomes homes_;
  std::string third_;
};

// 1. A version with no date, and a press bound to what it was shown.
TEST_F(SyncOffers, AVersionWithNoDateIsSaidSoAndAPressWritesExactlyWhatWasShown) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  // An old genuine version of the user's, sealed as older builds seal,
  // relisted by the service as new.
  homes_.service.lie_in_sync_list(kAnn, "agent-caps", sync_test::wall_ms() + 60'000,
                                  homes_.key.seal("agent-caps", caps({{"claude_code", 5}})).value());
  homes_.here_round();
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 2}}));
  const auto offer = offer_of(*homes_.worker, "agent-caps", true);
  ASSERT_TRUE(offer);

  Sheet ui(homes_.worker);
  ui.open();
  // No file of Korvale's own is named: what became of the version is said.
  EXPECT_EQ(ui.text("sync-offer-" + id_of(*offer)),
            "Concurrency caps: the service sent a version with no date. It was kept aside, not used. An older "
            "Korvale seals so, and the service can send an old version again: it may be older than this computer's. "
            "Take it: claude_code 2 \u2192 5. The next round sends it to your other computers.");
  EXPECT_EQ(ui.text("sync-offer-" + id_of(*offer)).find(offer->kept.copy.filename().string()), std::string::npos);

  // The caps store saves an unrelated cap before the press: what the press
  // saw is no longer what it would write, so nothing is written.
  const std::string edited = caps({{"claude_code", 2}, {"codex", 1}});
  test_support::write_file(here("agent-caps.json"), edited);
  const std::string said = ui.text("sync-offer-" + id_of(*offer));
  ui.click("sync-take-" + id_of(*offer));
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), edited);
  // Worked out again over the file as it is, the reason beside it. Its
  // words are the same (the unrelated cap is no entry it changes), so it
  // stays what was read, and that press writes what it shows now.
  ASSERT_EQ(homes_.worker->offers().size(), 1u);
  EXPECT_NE(homes_.worker->offers()[0].preview, offer->preview);
  EXPECT_EQ(homes_.worker->offers()[0].preview.writes, caps({{"claude_code", 5}, {"codex", 1}}));
  EXPECT_EQ(ui.text("sync-note-" + id_of(*offer)),
            "Nothing was changed: the file changed since this was shown. Look again at what taking it changes now.");
  EXPECT_EQ(ui.text("sync-offer-" + id_of(*offer)), said);
  ui.click("sync-take-" + id_of(*offer));
  EXPECT_EQ(ui.message(), "Taken here (claude_code 2 \u2192 5); the next round sends it to your other computers.");
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 5}, {"codex", 1}}));
  EXPECT_FALSE(ui.has("sync-offer-" + id_of(*offer)));

  homes_.here_round();
  EXPECT_EQ(held("agent-caps"), caps({{"claude_code", 5}, {"codex", 1}}));
  EXPECT_EQ(homes_.there_round().pulled, (Names{"agent-caps"}));
}

// 2. An empty blob: a deletion no computer of the user's sealed is said as
// the service's; a document with a file of its own is never offered for
// deletion, an arrangement is, with what deleting it removes.
TEST_F(SyncOffers, ADeletionNoComputerSealedIsTheServicesAndSaysWhatItRemoves) {
  test_support::write_file(here("agent-caps.json"), caps({{"codex", 2}}));
  const std::string left = R"({"schema_version":1,"name":"Left","nodes":[)"
                           R"({"id":1,"kind":"label","title":"Plan","x":0,"y":0,"width":10,"height":10},)"
                           R"({"id":2,"kind":"label","title":"Notes","x":20,"y":0,"width":10,"height":10}],)"
                           R"("connections":[],"origin":{"x":0,"y":0}})";
  test_support::write_file(here("arrangements/left.json"), left);
  homes_.here_round();
  for (const char* name : {"agent-caps", "arrangement:left"}) {
    homes_.service.lie_in_sync_list(kAnn, name, sync_test::wall_ms() + 60'000, "");
  }
  homes_.here_round();
  EXPECT_EQ(offered(*homes_.worker), (Names{"arrangement:left refused"}));
  EXPECT_EQ(homes_.worker->status().refused,
            (Names{"the service listed concurrency caps as deleted, but no computer of yours sealed that deletion; the "
                   "file was kept"}));
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"codex", 2}}));

  const auto offer = offer_of(*homes_.worker, "arrangement:left", true);
  ASSERT_TRUE(offer);
  Sheet ui(homes_.worker);
  ui.open();
  EXPECT_EQ(ui.text("sync-offer-" + id_of(*offer)),
            "Arrangement left: the service lists it as deleted, but no computer of yours sealed that deletion (an "
            "older Korvale deletes so, and so could the service itself). Delete it here removes it from this "
            "computer, and the next round from your other computers: removes Plan; removes Notes.");
  EXPECT_EQ(ks::take_label(*offer), "Delete it here");
  ui.click("sync-take-" + id_of(*offer));
  EXPECT_FALSE(fs::exists(here("arrangements/left.json")));
  const std::string message = ui.message();
  EXPECT_TRUE(
      message == "Deleted here; the next round sends the deletion to your other computers. A copy of what this "
                 "computer had before is kept.")
      << message;
  homes_.here_round();
  EXPECT_TRUE(homes_.worker->offers().empty());
}

// 3. A version holding an entry the reader drops (a cap of 9) is never
// merged as that entry deleted: it cannot be taken, and nothing changes
// here or at the service.
TEST_F(SyncOffers, AVersionHoldingAnEntryTheReaderDropsCannotBeTaken) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 5}}));
  homes_.here_round();
  third_puts("agent-caps", R"({"claude_code":9})");
  homes_.here_round();
  const auto offer = offer_of(*homes_.worker, "agent-caps", true);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->preview.cannot, "the version the service sent holds an entry this Korvale does not read");
  EXPECT_EQ(ks::take_label(*offer), std::nullopt);

  Sheet ui(homes_.worker);
  ui.open();
  const std::string line = ui.text("sync-offer-" + id_of(*offer));
  EXPECT_TRUE(
      line.ends_with(" It cannot be taken: the version the service sent holds an entry this Korvale does not read."))
      << line;
  EXPECT_FALSE(ui.has("sync-take-" + id_of(*offer)));
  // Pressed anyway, through the worker: nothing is written.
  EXPECT_EQ(homes_.worker->take(*offer).error().kind, ks::TakeError::Kind::Cannot);
  homes_.here_round();
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 5}}));
  EXPECT_EQ(held("agent-caps"), R"({"claude_code":9})");

  // Dismissed, it stays gone when the service lists the same version again.
  ui.click("sync-dismiss-" + id_of(*offer));
  EXPECT_FALSE(ui.has("sync-offer-" + id_of(*offer)));
  homes_.service.lie_in_sync_list(kAnn, "agent-caps", sync_test::wall_ms() + 60'000);
  homes_.here_round();
  EXPECT_TRUE(homes_.worker->offers().empty());
}

// 4. Two homes: the third computer's refused role, and the role a conflict
// lost, stay offered while each home sends and takes unrelated edits, and
// are taken with those edits kept.
TEST_F(SyncOffers, OffersOutlastUnrelatedEditsOnBothHomes) {
  homes_.start_worker_there();
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha-clash", "a"}, {"Base", "b"}}));
  homes_.here_round();
  homes_.there_worker_round();
  // Both change Alpha-clash in the same round; here loses.
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha-clash", "here's"}, {"Base", "b"}}));
  test_support::write_file(there("agent-roles.json"), roles({{"Alpha-clash", "there's"}, {"Base", "b"}}));
  homes_.there_worker_round();
  homes_.here_round();
  ASSERT_EQ(offered(*homes_.worker), (Names{"agent-roles lost"}));
  // The third computer adds Gamma to what it has.
  third_puts("agent-roles", roles({{"Alpha-clash", "there's"}, {"Base", "b"}, {"Gamma", "from the third"}}));
  homes_.here_round();
  homes_.there_worker_round();
  ASSERT_EQ(offered(*homes_.worker), (Names{"agent-roles lost", "agent-roles refused"}));
  ASSERT_EQ(offered(*homes_.worker_there), (Names{"agent-roles refused"}));

  // Each home makes an unrelated edit, which goes up and comes across.
  test_support::write_file(here("agent-roles.json"),
                           roles({{"Alpha-clash", "there's"}, {"Base", "b"}, {"Delta", "here, later"}}));
  homes_.here_round();
  homes_.there_worker_round();
  test_support::write_file(
      there("agent-roles.json"),
      roles({{"Alpha-clash", "there's"}, {"Base", "b"}, {"Delta", "here, later"}, {"Epsilon", "there, later"}}));
  homes_.there_worker_round();
  homes_.here_round();
  EXPECT_EQ(offered(*homes_.worker), (Names{"agent-roles lost", "agent-roles refused"}))
      << "an unrelated edit took an offer down here";
  EXPECT_EQ(offered(*homes_.worker_there), (Names{"agent-roles refused"}))
      << "an unrelated edit took an offer down there";

  Sheet ui(homes_.worker);
  ui.open();
  const auto lost = offer_of(*homes_.worker, "agent-roles", false).value();
  const auto refused = offer_of(*homes_.worker, "agent-roles", true).value();
  EXPECT_TRUE(
      ui.text("sync-offer-" + id_of(lost))
          .ends_with("Bring mine back: Alpha-clash: instructions \u201cthere's\u201d \u2192 \u201chere's\u201d. Both "
                     "computers changed Alpha-clash: this computer's goes over the other's, and the other "
                     "computer is told. The next round sends it to your other computers."))
      << ui.text("sync-offer-" + id_of(lost));
  EXPECT_TRUE(ui.text("sync-offer-" + id_of(refused))
                  .ends_with("Take it: adds Gamma. The next round sends it to your other computers."))
      << ui.text("sync-offer-" + id_of(refused));
  ui.click("sync-take-" + id_of(lost));
  // The first row drawn otherwise, the second may have moved: it waits a
  // moment again.
  EXPECT_FALSE(ui.has("sync-take-" + id_of(refused)));
  ui.settle();
  ui.click("sync-take-" + id_of(refused));
  const Names all = {"Alpha-clash=here's", "Base=b", "Delta=here, later", "Epsilon=there, later",
                     "Gamma=from the third"};
  EXPECT_EQ(role_list(here("agent-roles.json")), all);
  EXPECT_TRUE(homes_.worker->offers().empty());

  homes_.here_round();
  homes_.there_worker_round();
  EXPECT_EQ(role_list(there("agent-roles.json")), all);
  // There, the third computer's role came with it: its offer would change
  // nothing now.
  EXPECT_EQ(offer_of(*homes_.worker_there, "agent-roles", true), std::nullopt);
}

// 5. A version agreed after a refused one: the offer never puts it back.
// What it would only roll back goes; what else it brings stays offered,
// with the entries changed since left as they are.
TEST_F(SyncOffers, AnOfferNeverRollsBackAVersionAgreedAfterIt) {
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "a"}}));
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  homes_.there_round();
  third_puts("agent-roles", roles({{"Alpha", "the third's"}, {"Gamma", "g"}}));
  third_puts("agent-caps", caps({{"claude_code", 5}}));
  homes_.here_round();
  ASSERT_EQ(offered(*homes_.worker), (Names{"agent-roles refused", "agent-caps refused"}));

  // The other home's later, genuine versions change the same entries.
  test_support::write_file(there("agent-roles.json"), roles({{"Alpha", "later"}}));
  test_support::write_file(there("agent-caps.json"), caps({{"claude_code", 3}}));
  ASSERT_EQ(homes_.there_round().pushed, (Names{"agent-caps", "agent-roles"}));
  for (int round = 0; round < 3; ++round) homes_.here_round();
  EXPECT_EQ(test_support::read_text(here("agent-caps.json")), caps({{"claude_code", 3}}));
  EXPECT_EQ(offered(*homes_.worker), (Names{"agent-roles refused"})) << "the caps' offer would only roll 3 back to 5";

  Sheet ui(homes_.worker);
  ui.open();
  const auto offer = offer_of(*homes_.worker, "agent-roles", true).value();
  EXPECT_TRUE(ui.text("sync-offer-" + id_of(offer))
                  .ends_with("Take it: adds Gamma. Alpha changed here since and stays as it is now. The next round "
                             "sends it to your other computers."))
      << ui.text("sync-offer-" + id_of(offer));
  ui.click("sync-take-" + id_of(offer));
  EXPECT_EQ(role_list(here("agent-roles.json")), (Names{"Alpha=later", "Gamma=g"}));
}

// 6. An older version of the user's, sealed with its date and relisted,
// says that it is older, by how much, and what taking it puts back.
TEST_F(SyncOffers, AnOlderSealedVersionSaysItRollsBack) {
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 2}}));
  homes_.here_round();
  const auto docs = json::parse_tree(homes_.service.sync_held()).value().at(kAnn);
  const std::string first = docs.at("agent-caps").at("blob").get<std::string>();
  const std::uint64_t first_sealed = docs.at("agent-caps").at("updated_ms").get<std::uint64_t>();
  test_support::write_file(here("agent-caps.json"), caps({{"claude_code", 3}}));
  homes_.here_round();
  const std::uint64_t second_sealed = homes_.stamp;
  homes_.service.lie_in_sync_list(kAnn, "agent-caps", first_sealed, first);
  homes_.here_round();
  const auto offer = offer_of(*homes_.worker, "agent-caps", true).value();
  EXPECT_EQ(offer.kept.sealed_ms, first_sealed);
  const std::string line = ks::offer_line(offer);
  EXPECT_EQ(line, "Concurrency caps: the service sent a version sealed " + local_minute(first_sealed) +
                      ", older than the one this computer has (sealed " +
                      local_minute(offer.kept.agreed_ms.value_or(0)) +
                      "). It was kept aside, not used; taking it puts back what was changed after it. Take it: claude_code 3 \u2192 2. The next "
                      "round sends it to your other computers.");
  EXPECT_GE(offer.kept.agreed_ms.value_or(0), second_sealed - 60'000);
}

// 7. A change of this home's that lost stays offered through rounds and a
// later unrelated change that went up; it goes once dismissed, or once the
// other home came to the same words.
TEST_F(SyncOffers, ALostChangeStaysUntilDismissedOrItWouldChangeNothing) {
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "a"}}));
  homes_.here_round();
  homes_.there_round();
  const auto lose_one = [&](const std::string& mine, const std::string& theirs) {
    test_support::write_file(here("agent-roles.json"), mine);
    test_support::write_file(there("agent-roles.json"), theirs);
    ASSERT_EQ(homes_.there_round().pushed, (Names{"agent-roles"}));
    homes_.here_round();
    ASSERT_EQ(offered(*homes_.worker), (Names{"agent-roles lost"}));
  };
  ASSERT_NO_FATAL_FAILURE(lose_one(roles({{"Alpha", "here"}}), roles({{"Alpha", "there"}})));
  homes_.here_round();
  test_support::write_file(here("agent-roles.json"), roles({{"Alpha", "there"}, {"Gamma", "later, here"}}));
  homes_.here_round();
  EXPECT_EQ(offered(*homes_.worker), (Names{"agent-roles lost"})) << "a later unrelated change took it down";
  Sheet ui(homes_.worker);
  ui.open();
  ui.click("sync-dismiss-" + id_of(homes_.worker->offers().at(0)));
  EXPECT_TRUE(homes_.worker->offers().empty());
  EXPECT_EQ(role_list(here("agent-roles.json")), (Names{"Alpha=there", "Gamma=later, here"}));

  homes_.there_round();
  ASSERT_NO_FATAL_FAILURE(lose_one(roles({{"Alpha", "same"}, {"Gamma", "later, here"}}),
                                   roles({{"Alpha", "other"}, {"Gamma", "later, here"}})));
  test_support::write_file(there("agent-roles.json"), roles({{"Alpha", "same"}, {"Gamma", "later, here"}}));
  ASSERT_EQ(homes_.there_round().pushed, (Names{"agent-roles"}));
  homes_.here_round();
  EXPECT_EQ(role_list(here("agent-roles.json")), (Names{"Alpha=same", "Gamma=later, here"}));
  EXPECT_TRUE(homes_.worker->offers().empty()) << "an offer that would change nothing stayed";
}

}  // namespace

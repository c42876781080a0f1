// The sync sheet's offers as kept between runs: every kind of offer reads
// back as it was written; a copy named anything but a file in
// "sync-backups" spoils the file; a file that does not read is moved aside
// with words that say where, and nothing is lost.
#include "settings_sync/offers_file.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using settings_sync::KeptAside;
using settings_sync::KeptOffer;
using settings_sync::Offers;
using settings_sync::Verdict;

// One offer for each way a copy can be kept: a local version with a base and entries, a refused
// version, and a refused deletion, which has no copy at all. The stamps end in 000, 001 and 002,
// so a reader that swapped the sealed and agreed times would not compare equal. The paths must lie
// under the same folder that is later given to load_offers, since the file holds bare names and
// the folder is put back on reading.
Offers every_kind(const fs::path& dir) {
  const fs::path backups = dir / "sync-backups";
  return {.offers = {KeptOffer{.id = "lost",
                               .kept = KeptAside{.name = "agent-roles",
                                                 .copy = backups / "agent-roles.local-1.json",
                                                 .base = backups / "agent-roles.base-1.json",
                                                 .entries = {{"beta", "Beta"}},
                                                 .over = R"({"roles":[]})",
                                                 .agreed_ms = 1'780'272'000'000}},
                     KeptOffer{.id = "refused",
                               .kept = KeptAside{.name = "agent-caps",
                                                 .copy = backups / "agent-caps.refused-2.json",
                                                 .refused = Verdict::Older,
                                                 .sealed_ms = 1'780'272'000'001,
                                                 .agreed_ms = 1'780'272'000'002},
                               .told = true},
                     KeptOffer{.id = "deletion",
                               .kept = KeptAside{.name = "arrangement:left",
                                                 .refused = Verdict::Unsealed,
                                                 .deletion = true,
                                                 .over = "{\"name\":\"Left\"}\n"}}},
          .dismissed = {"a", "b"}};
}

// Equality is the defaulted member-wise one, so a field lost in writing or reading fails here,
// including an optional that comes back set instead of empty.
TEST(SyncOffersFile, EveryKindOfOfferReadsBackAsItWasWritten) {
  test_support::TempDir dir;
  const Offers offers = every_kind(dir.path());
  ASSERT_TRUE(settings_sync::save_offers(dir.path(), offers));
  // The raw text is read because loaded offers have their copies turned back into full paths,
  // which would hide a path written to the file.
  const auto text = test_support::read_text(dir / "sync-offers.json");
  // The copies by name, never by a path to this folder.
  EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << text;
  const auto loaded = settings_sync::load_offers(dir.path());
  EXPECT_EQ(loaded.problem, std::nullopt);
  EXPECT_EQ(loaded.offers, offers);
  // The mask keeps only the nine read, write and execute bits, so the check is for exactly 0600.
  EXPECT_EQ(fs::status(dir / "sync-offers.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A missing file is not a failed read: there is no problem to show, and saving stays allowed.
TEST(SyncOffersFile, NoFileIsNothingOffered) {
  test_support::TempDir dir;
  const auto loaded = settings_sync::load_offers(dir.path());
  EXPECT_EQ(loaded.offers, Offers{});
  EXPECT_EQ(loaded.problem, std::nullopt);
  EXPECT_TRUE(loaded.writable);
}

TEST(SyncOffersFile, OnlyTheNewestDismissalsAreKept) {
  test_support::TempDir dir;
  Offers offers;
  // This makes 259 identities, "0" to "258", oldest first. Cutting to 256 drops "0", "1" and "2",
  // which leaves "3" in front and "258" at the back.
  for (std::size_t k = 0; k < settings_sync::kMaxDismissed + 3; ++k) offers.dismissed.push_back(std::to_string(k));
  const auto read = settings_sync::parse_offers(settings_sync::offers_text(offers), dir.path());
  ASSERT_TRUE(read);
  // The size is asserted first because front() and back() on an empty vector are undefined.
  ASSERT_EQ(read->dismissed.size(), settings_sync::kMaxDismissed);
  EXPECT_EQ(read->dismissed.front(), "3");
  EXPECT_EQ(read->dismissed.back(), std::to_string(settings_sync::kMaxDismissed + 2));
}

TEST(SyncOffersFile, ACopyNamedOutsideTheBackupsSpoilsTheFile) {
  test_support::TempDir dir;
  // The offers array is left open: each case adds one offer and the closing "]}", so the
  // surroundings stay valid and the offer alone decides the result.
  const std::string head = R"({"schema_version":1,"dismissed":[],"offers":[)";
  // Each offer is meant to break one rule. The deletion with a copy does carry a refusal, for
  // example, so the copy is what spoils it.
  const struct {
    const char* what;
    std::string offer;
  } cases[] = {
      {"a path", R"({"id":"x","name":"agent-caps","copy":"/etc/passwd"})"},
      {"a way up", R"({"id":"x","name":"agent-caps","copy":".."})"},
      {"a sub-folder", R"({"id":"x","name":"agent-caps","copy":"a/b.json"})"},
      {"a base that leads out", R"({"id":"x","name":"agent-caps","copy":"c.json","base":"../sync.json"})"},
      {"no copy for a version", R"({"id":"x","name":"agent-caps"})"},
      {"a copy for a deletion",
       R"({"id":"x","name":"arrangement:a","copy":"c.json","deletion":true,"refused":"unsealed"})"},
      {"a deletion nobody refused", R"({"id":"x","name":"arrangement:a","deletion":true})"},
      {"a document with no file", R"({"id":"x","name":"agent-keys","copy":"c.json"})"},
      {"an arrangement id that is a path", R"({"id":"x","name":"arrangement:../x","copy":"c.json"})"},
      {"no id", R"({"id":"","name":"agent-caps","copy":"c.json"})"},
      {"a verdict this build does not know", R"({"id":"x","name":"agent-caps","copy":"c.json","refused":"later"})"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT, so one accepted case does not hide those after it.
    EXPECT_FALSE(settings_sync::parse_offers(head + c.offer + "]}", dir.path())) << c.what;
  }
  // The counterpart to the loop: a sound offer in the same frame parses, so the refusals above do
  // not come from a broken frame.
  EXPECT_TRUE(settings_sync::parse_offers(head + R"({"id":"x","name":"agent-caps","copy":"c.json"}]})", dir.path()));
  // Both lists are empty and valid here, so only the version, 2 instead of kOffersVersion, can be
  // the cause.
  EXPECT_FALSE(settings_sync::parse_offers(R"({"schema_version":2,"offers":[],"dismissed":[]})", dir.path()));
}

TEST(SyncOffersFile, AFileThatDoesNotReadIsMovedAsideAndSaysWhere) {
  test_support::TempDir dir;
  // The JSON stops right after a key, as a cut-off write would leave it.
  test_support::write_file(dir / "sync-offers.json", R"({"schema_version":1,"offers":[{"id":)");
  const auto loaded = settings_sync::load_offers(dir.path());
  EXPECT_EQ(loaded.offers, Offers{});
  // Once the bad file is out of the way its name is free, so a later save overwrites nothing.
  EXPECT_TRUE(loaded.writable);
  ASSERT_TRUE(loaded.problem);
  // Only the start and end of the message are pinned; the reader's error and the new location come
  // between them.
  EXPECT_TRUE(loaded.problem->starts_with("sync-offers.json could not be read (")) << *loaded.problem;
  EXPECT_TRUE(loaded.problem->ends_with(", and the versions it offered are in sync-backups")) << *loaded.problem;
  EXPECT_FALSE(fs::exists(dir / "sync-offers.json"));
  // The file is found by prefix, as the rest of its name is not fixed here. Counting also catches
  // the case where none matches and the content check never runs.
  std::size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("sync-offers.json.unreadable-")) {
      ++aside;
      EXPECT_EQ(test_support::read_text(entry.path()), R"({"schema_version":1,"offers":[{"id":)");
    }
  }
  EXPECT_EQ(aside, 1u);
}

}  // namespace

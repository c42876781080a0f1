// A sync service that lies: it lists what it holds under numbers of its
// own, versions from before sealed stamps, and deletions nobody made. None
// of it may hold a computer back, roll a setting back or remove one
// without a word; what a computer of the user's really sent still comes
// through.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/json/tree.h"
#include "settings_sync/backups.h"
#include "settings_sync/documents.h"
#include "settings_sync/sync_state.h"
#include "settings_sync/weigh.h"
#include "sync_fixture.h"

namespace sync_test {
namespace {

using Names = std::vector<std::string>;
using Refusals = std::vector<sync::Refused>;

constexpr std::uint64_t kTenYears = 3650ull * 24 * 60 * 60 * 1000;
constexpr const char* kAnn = "ann@acme.test";

std::string held(const cloud_standin::Service& service, const std::string& name, const char* member) {
  const auto docs = json::parse_tree(service.sync_held()).value().at(kAnn);
  if (!docs.contains(name)) return "";
  const auto& value = docs.at(name).at(member);
  return value.is_string() ? value.get<std::string>() : std::to_string(value.get<std::uint64_t>());
}

sync::Refused refusal(sync::Verdict verdict, const std::string& name, bool deletion) {
  return {name, sync::refusal_reason(verdict, name, deletion)};
}

TEST_F(SyncRounds, AVersionListedYearsAheadIsRefusedAndLaterVersionsStillComeThrough) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":1})");
  round_ok(a_);
  round_ok(b_);
  const std::uint64_t agreed = b_.kept().docs.at("agent-caps").updated_ms;

  // The blob that is held, listed again ten years ahead.
  service_.lie_in_sync_list(kAnn, "agent-caps", wall_ms() + kTenYears);
  auto report = round_ok(b_);
  EXPECT_EQ(report.refused, (Refusals{refusal(sync::Verdict::Disagrees, "agent-caps", false)}));
  EXPECT_TRUE(report.pulled.empty());
  EXPECT_EQ(b_.kept().docs.at("agent-caps").sealed_ms, agreed);

  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":2})");
  ASSERT_EQ(round_ok(a_).pushed, (Names{"agent-caps"}));
  report = round_ok(b_);
  EXPECT_EQ(report.pulled, (Names{"agent-caps"}));
  EXPECT_TRUE(report.refused.empty());
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"claude_code":2})");
}

// A service that holds a version under such a number answers every later
// upload with it: this computer's change is kept out, and that is said.
TEST_F(SyncRounds, AServiceHoldingAVersionYearsAheadKeepsChangesOutAndItIsSaid) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":1})");
  round_ok(a_);
  round_ok(b_);
  service_.hold_sync_doc(kAnn, "agent-caps", wall_ms() + kTenYears);
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":2})");
  // The listing once, then each round's upload.
  const sync::Refused kept_out{"agent-caps", sync::untaken_reason("agent-caps", sync::Untaken::OtherTime)};
  for (int again = 0; again < 2; ++again) {
    const auto report = round_ok(a_);
    EXPECT_TRUE(report.pushed.empty());
    const Refusals said =
        again == 0 ? Refusals{refusal(sync::Verdict::Disagrees, "agent-caps", false), kept_out} : Refusals{kept_out};
    EXPECT_EQ(report.refused, said);
    EXPECT_EQ(test_support::read_text(a_.file("agent-caps.json")), R"({"claude_code":2})");
  }
  EXPECT_EQ(round_ok(b_).refused, (Refusals{refusal(sync::Verdict::Disagrees, "agent-caps", false)}));
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"claude_code":1})");
}

// A computer that agreed on such a number before it kept sealed stamps
// is not held back by it once it reads its state again.
TEST_F(SyncRounds, AStateThatAgreedOnANumberYearsAheadIsReadWithoutIt) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":1})");
  round_ok(a_);
  round_ok(b_);
  const std::string digest = b_.kept().docs.at("agent-caps").hash;
  test_support::write_file(b_.file("sync.json"),
                           fmt::format(R"({{"cursor":{},"docs":{{"agent-caps":{{"hash":"{}","updated_ms":{}}}}}}})",
                                       b_.kept().cursor, digest, wall_ms() + kTenYears));
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":3})");
  round_ok(a_);
  EXPECT_EQ(round_ok(b_).pulled, (Names{"agent-caps"}));
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"claude_code":3})");
}

// An older version listed again is older under any number: the seal is
// weighed against the agreement before the listing.
TEST_F(SyncRounds, AnOlderVersionListedAgainIsRefusedUnderAnyNumber) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":1})");
  round_ok(a_);
  round_ok(b_);
  const std::string first = held(service_, "agent-caps", "blob");
  const std::uint64_t first_sealed = std::stoull(held(service_, "agent-caps", "updated_ms"));
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":2})");
  round_ok(a_);
  ASSERT_EQ(round_ok(b_).pulled, (Names{"agent-caps"}));

  const struct {
    std::uint64_t number;
    sync::Verdict verdict;
  } listings[] = {{first_sealed, sync::Verdict::Older},
                  {wall_ms() + 60'000, sync::Verdict::Older},
                  {first_sealed - 1, sync::Verdict::Older}};
  for (const auto& listing : listings) {
    service_.lie_in_sync_list(kAnn, "agent-caps", listing.number, first);
    for (Computer* c : {&a_, &b_}) {
      auto report = round_ok(*c);
      EXPECT_EQ(report.refused, (Refusals{refusal(listing.verdict, "agent-caps", false)})) << listing.number;
      EXPECT_TRUE(report.pulled.empty());
      EXPECT_EQ(test_support::read_text(c->file("agent-caps.json")), R"({"claude_code":2})");
    }
  }
}

// A version in the form from before sealed stamps, listed newer: refused
// where a sealed version was agreed, taken only where none was.
TEST_F(SyncRounds, AnUnsealedVersionIsRefusedOnceASealedOneIsAgreed) {
  for (int v = 1; v <= 3; ++v) {
    test_support::write_file(a_.file("agent-caps.json"), fmt::format(R"({{"codex":{}}})", v));
    round_ok(a_);
    round_ok(b_);
  }
  const std::string old_form = key_.seal("agent-caps", R"({"codex":0})").value();
  service_.hold_sync_doc(kAnn, "agent-caps", wall_ms() + 60'000, old_form);
  for (Computer* c : {&a_, &b_}) {
    auto report = round_ok(*c);
    EXPECT_EQ(report.refused, (Refusals{refusal(sync::Verdict::Unsealed, "agent-caps", false)}));
    EXPECT_EQ(test_support::read_text(c->file("agent-caps.json")), R"({"codex":3})");
  }
  // A computer that never agreed on this document reads it as before.
  Computer fresh;
  fresh.session = b_.session;
  EXPECT_EQ(round_ok(fresh).pulled, (Names{"agent-caps"}));
  EXPECT_EQ(test_support::read_text(fresh.file("agent-caps.json")), R"({"codex":0})");
}

// A computer that seals as the older builds do, with a nonce of random
// bytes, under any number: the guard refuses the version, and it is kept
// aside for the person to take, beside the version agreed here that it was
// made from. So are random bytes that happen to read as a stamp (older
// than the agreed version's, or else one the listing disagrees with), and
// an older sealed version listed again. What this computer has already is
// not kept again.
TEST_F(SyncRounds, AVersionTheGuardRefusesIsKeptAsideToBeTakenNeverLost) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":1})");
  round_ok(a_);
  round_ok(b_);
  const std::uint64_t agreed = b_.kept().docs.at("agent-caps").updated_ms;
  const std::string first = held(service_, "agent-caps", "blob");
  // A nonce whose first bytes read as no stamp, and one whose read as a
  // stamp the listing does not give.
  const auto random_nonce = [&](const std::string& bytes) { return key_.seal("agent-caps", bytes, 1).value(); };
  const auto stamp_like = [&](const std::string& bytes) {
    return key_.seal("agent-caps", bytes, wall_ms() - 3'600'000).value();
  };
  const auto later_stamp_like = [&](const std::string& bytes) {
    return key_.seal("agent-caps", bytes, wall_ms() + 3'600'000).value();
  };
  const struct {
    const char* what;
    std::uint64_t number;
    std::function<std::string(const std::string&)> seal;
    sync::Verdict verdict;
  } listings[] = {
      {"random bytes, listed newer", wall_ms() + 60'000, random_nonce, sync::Verdict::Unsealed},
      {"random bytes, listed older", agreed - 1, random_nonce, sync::Verdict::Unsealed},
      {"random bytes that read as an older stamp", wall_ms() + 60'000, stamp_like, sync::Verdict::Older},
      {"random bytes that read as a later stamp", wall_ms() + 60'000, later_stamp_like, sync::Verdict::Disagrees},
  };
  int n = 2;
  for (const auto& listing : listings) {
    const std::string version = fmt::format(R"({{"codex":{}}})", n++);
    service_.hold_sync_doc(kAnn, "agent-caps", listing.number, listing.seal(version));
    for (Computer* c : {&a_, &b_}) {
      const auto report = round_ok(*c);
      EXPECT_EQ(report.refused, (Refusals{refusal(listing.verdict, "agent-caps", false)})) << listing.what;
      ASSERT_EQ(report.kept.size(), 1u) << listing.what;
      const sync::KeptAside& kept = report.kept[0];
      EXPECT_EQ(kept.name, "agent-caps");
      EXPECT_EQ(kept.refused, listing.verdict) << listing.what;
      EXPECT_FALSE(kept.deletion);
      EXPECT_EQ(test_support::read_text(kept.copy), version) << listing.what;
      ASSERT_TRUE(kept.base) << listing.what;
      EXPECT_EQ(test_support::read_text(*kept.base), R"({"codex":1})");
      // What it is offered over, and how old each version is.
      EXPECT_EQ(kept.over, R"({"codex":1})") << listing.what;
      EXPECT_EQ(kept.agreed_ms, c->kept().docs.at("agent-caps").sealed_ms) << listing.what;
      EXPECT_EQ(kept.sealed_ms.has_value(), listing.verdict != sync::Verdict::Unsealed) << listing.what;
      EXPECT_EQ(test_support::read_text(c->file("agent-caps.json")), R"({"codex":1})") << listing.what;
    }
  }
  // The version agreed here, listed again under another number: refused
  // and said, nothing to keep.
  service_.hold_sync_doc(kAnn, "agent-caps", wall_ms() + 60'000, first);
  const auto report = round_ok(b_);
  EXPECT_EQ(report.refused, (Refusals{refusal(sync::Verdict::Disagrees, "agent-caps", false)}));
  EXPECT_TRUE(report.kept.empty());
}

// A service that lists a refused version again every round, or another
// every round, leaves a bounded number of copies: the same version is kept
// once, and so is the agreed version it was made from.
TEST_F(SyncRounds, RefusedVersionsListedAgainAndAgainKeepBoundedCopies) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":1})");
  round_ok(a_);
  round_ok(b_);
  const auto copies = [&](const std::string& what) {
    int n = 0;
    for (const auto& name : test_support::names_in(b_.file("sync-backups"))) {
      n += name.starts_with("agent-caps." + what + "-") ? 1 : 0;
    }
    return n;
  };
  const std::string same = key_.seal("agent-caps", R"({"codex":7})").value();
  std::optional<sync::KeptAside> first;
  for (int again = 0; again < 8; ++again) {
    service_.lie_in_sync_list(kAnn, "agent-caps", wall_ms() + 60'000, same);
    const auto report = round_ok(b_);
    ASSERT_EQ(report.kept.size(), 1u);
    if (!first) first = report.kept[0];
    EXPECT_EQ(report.kept[0], *first) << "kept again as a new copy";
  }
  EXPECT_EQ(copies("refused"), 1);
  EXPECT_EQ(copies("base"), 1);
  for (int v = 10; v < 18; ++v) {
    service_.lie_in_sync_list(kAnn, "agent-caps", wall_ms() + 60'000,
                              key_.seal("agent-caps", fmt::format(R"({{"codex":{}}})", v)).value());
    ASSERT_EQ(round_ok(b_).kept.size(), 1u);
  }
  EXPECT_EQ(copies("refused"), static_cast<int>(sync::kRefusedCopies));
  EXPECT_EQ(copies("base"), 1);
  EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"codex":1})");
}

// A deletion sent the older way (an empty blob alone) over a version agreed
// in sealed form is refused under any number, said, and offered to be
// taken; the file stays.
TEST_F(SyncRounds, APlainDeletionOverASealedVersionIsOfferedNotDroppedSilently) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  round_ok(a_);
  round_ok(b_);
  const std::uint64_t agreed = b_.kept().docs.at("arrangement:left").updated_ms;
  service_.hold_sync_doc(kAnn, "arrangement:left", agreed - 1, "");
  const auto report = round_ok(b_);
  EXPECT_EQ(report.refused, (Refusals{refusal(sync::Verdict::Unsealed, "arrangement:left", true)}));
  ASSERT_EQ(report.kept.size(), 1u);
  EXPECT_TRUE(report.kept[0].deletion);
  EXPECT_EQ(report.kept[0].refused, sync::Verdict::Unsealed);
  EXPECT_EQ(test_support::read_text(b_.file("arrangements/left.json")), R"({"nodes":[1]})");
}

// A service that answers an upload with a version it holds says what that
// version is: an older one of the user's, one an older build sealed, or
// one under a time nobody sealed.
TEST_F(SyncRounds, AnUploadTheServiceKeepsOutSaysWhatItHolds) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":1})");
  round_ok(a_);
  const std::string first = held(service_, "agent-caps", "blob");
  const std::uint64_t first_sealed = std::stoull(held(service_, "agent-caps", "updated_ms"));
  service_.keep_sync_doc(kAnn, "agent-caps");
  const struct {
    const char* what;
    std::uint64_t number;
    std::string blob;
    sync::Untaken answered;
  } held_versions[] = {
      {"an older version of the user's", first_sealed, first, sync::Untaken::Older},
      {"an older build's", first_sealed, key_.seal("agent-caps", R"({"codex":0})", 1).value(), sync::Untaken::Unsealed},
      {"under another time", first_sealed - 5, first, sync::Untaken::OtherTime},
  };
  int n = 2;
  for (const auto& version : held_versions) {
    service_.hold_sync_doc(kAnn, "agent-caps", version.number, version.blob);
    test_support::write_file(a_.file("agent-caps.json"), fmt::format(R"({{"codex":{}}})", n++));
    const auto report = round_ok(a_);
    EXPECT_TRUE(report.pushed.empty()) << version.what;
    ASSERT_FALSE(report.refused.empty()) << version.what;
    EXPECT_EQ(report.refused.back(),
              (sync::Refused{"agent-caps", sync::untaken_reason("agent-caps", version.answered)}))
        << version.what;
  }
  EXPECT_EQ(sync::untaken_reason("agent-caps", sync::Untaken::Older),
            "the service did not take this computer's version of agent-caps: it answered with an older version, one "
            "your computers sealed before this change. It is sent again each round");
}

// A deletion the service lists on its own word removes nothing agreed in
// sealed form, however often it is listed; every deletion a computer of
// the user's makes goes up sealed, with the plain deletion older builds
// read beside it.
TEST_F(SyncRounds, ADeletionNobodySealedIsRefusedAndTheFileKept) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":2})");
  round_ok(a_);
  round_ok(b_);
  for (const char* name : {"arrangement:left", "agent-caps"}) {
    service_.lie_in_sync_list(kAnn, name, wall_ms() + 60'000, "");
  }
  for (int again = 0; again < 2; ++again) {
    auto report = round_ok(b_);
    EXPECT_EQ(report.refused, again == 0 ? (Refusals{refusal(sync::Verdict::Unsealed, "arrangement:left", true),
                                                     refusal(sync::Verdict::Unsealed, "agent-caps", true)})
                                         : Refusals{});
    // No computer of the user's deletes a document with a file of its
    // own: only the arrangement's deletion is kept to be taken by hand.
    Names kept;
    for (const auto& k : report.kept) kept.push_back(k.name);
    EXPECT_EQ(kept, again == 0 ? Names{"arrangement:left"} : Names{});
    EXPECT_TRUE(report.removed.empty());
    EXPECT_EQ(test_support::read_text(b_.file("arrangements/left.json")), R"({"nodes":[1]})");
    EXPECT_EQ(test_support::read_text(b_.file("agent-caps.json")), R"({"codex":2})");
  }
}

TEST_F(SyncRounds, ADeletionMadeOnAComputerGoesUpSealedAndOlderBuildsReadItAsOne) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  round_ok(a_);
  round_ok(b_);
  fs::remove(a_.file("arrangements/left.json"));
  EXPECT_EQ(round_ok(a_).pushed, (Names{"arrangement:left"}));
  // What an older build reads: the plain deletion, and a name it has no
  // file for.
  EXPECT_EQ(held(service_, "arrangement:left", "blob"), "");
  EXPECT_FALSE(held(service_, "deleted:arrangement:left", "blob").empty());
  EXPECT_EQ(sync::path_for(b_.state(), "deleted:arrangement:left"), std::nullopt);

  const auto report = round_ok(b_);
  EXPECT_EQ(report.removed, (Names{"arrangement:left"}));
  EXPECT_TRUE(report.refused.empty());
  EXPECT_FALSE(fs::exists(b_.file("arrangements/left.json")));
  EXPECT_EQ(b_.kept().docs.at("arrangement:left").hash, "");

  // Made again on b, the old sealed deletion listed again removes nothing.
  const std::string seal = held(service_, "deleted:arrangement:left", "blob");
  const std::uint64_t sealed_at = std::stoull(held(service_, "deleted:arrangement:left", "updated_ms"));
  test_support::write_file(b_.file("arrangements/left.json"), R"({"nodes":[2]})");
  round_ok(b_);
  EXPECT_EQ(round_ok(a_).pulled, (Names{"arrangement:left"}));
  service_.lie_in_sync_list(kAnn, "deleted:arrangement:left", sealed_at, seal);
  service_.lie_in_sync_list(kAnn, "arrangement:left", sealed_at, "");
  for (Computer* c : {&a_, &b_}) {
    const auto later = round_ok(*c);
    EXPECT_TRUE(later.removed.empty());
    EXPECT_EQ(test_support::read_text(c->file("arrangements/left.json")), R"({"nodes":[2]})");
  }
}

// A sealed deletion listed under a number of the service's own removes
// nothing either.
TEST_F(SyncRounds, ASealedDeletionUnderAnotherNumberIsRefused) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  round_ok(a_);
  round_ok(b_);
  const std::uint64_t later = wall_ms() + 60'000;
  service_.lie_in_sync_list(kAnn, "deleted:arrangement:left", later + 1,
                            key_.seal("deleted:arrangement:left", "", later).value());
  service_.lie_in_sync_list(kAnn, "arrangement:left", later + 1, "");
  const auto report = round_ok(b_);
  EXPECT_EQ(report.refused, (Refusals{refusal(sync::Verdict::Disagrees, "arrangement:left", true),
                                      refusal(sync::Verdict::Unsealed, "arrangement:left", true)}));
  EXPECT_TRUE(fs::exists(b_.file("arrangements/left.json")));
}

}  // namespace
}  // namespace sync_test

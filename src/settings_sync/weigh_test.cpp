// A listed version against what this computer agreed on: the seal decides,
// never the service's number alone.
#include "settings_sync/weigh.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using settings_sync::Agreed;
using settings_sync::Listed;
using settings_sync::Verdict;

// Handed to weigh as the present time, so no row depends on the real clock.
constexpr std::uint64_t kNow = 1'790'000'000'000;
constexpr std::uint64_t kDay = 24ull * 60 * 60 * 1000;
// One minute before kNow: a stamp of kNow is newer than the agreement, kAgreed - 1 is older, and
// both lie within a day of now.
constexpr std::uint64_t kAgreed = kNow - 60'000;

// One row of the table; an empty agreement stands for a document on which nothing was agreed yet.
struct Case {
  const char* what;
  std::optional<Agreed> agreement;
  Listed listed;
  Verdict verdict;
};

// Each row gives weigh one agreement and one listing. In "older seal under a newer number" the
// seal kAgreed - 1 is below the agreed kAgreed and the bytes "x" differ from "h", so weigh answers
// Older before it compares kNow with the seal.
TEST(SyncWeigh, ASealDecidesAndTheListedNumberMustMatchIt) {
  // The third value is sealed_ms. With it set, a listing without a seal passes if its hash is "h"
  // and is Unsealed otherwise, whatever its number.
  const Agreed sealed{"h", kAgreed, kAgreed};
  // With no sealed_ms, weigh falls back on updated_ms as the agreed stamp; the row sealed at
  // kAgreed - 1 comes out Older because of that.
  const Agreed unsealed{"h", kAgreed};
  // Ten years ahead is no stamp a seal could hold, so weigh counts this agreement as 0 and takes
  // the seal kNow. Counted as it stands, the number would make that version Older.
  const Agreed unsealed_far{"h", kNow + 3650 * kDay};
  const Case cases[] = {
      {"newer seal", sealed, {kNow, kNow, "x"}, Verdict::Take},
      {"number other than the seal", sealed, {kNow + 3650 * kDay, kNow, "x"}, Verdict::Disagrees},
      {"number other than the seal, lower", sealed, {kAgreed, kNow, "x"}, Verdict::Disagrees},
      // The service's own old blob relisted over the agreement: the seal
      // says older before the number is looked at.
      {"older seal under a newer number", sealed, {kNow, kAgreed - 1, "x"}, Verdict::Older},
      {"older seal under a lower number", sealed, {kAgreed - 5, kAgreed - 1, "x"}, Verdict::Older},
      {"the agreed version under another number", sealed, {kNow, kAgreed, "h"}, Verdict::Disagrees},
      {"an older version of the agreed bytes under another number", sealed, {kNow, kAgreed - 1, "h"}, Verdict::Pass},
      {"same millisecond under another number", sealed, {kNow, kAgreed, "x"}, Verdict::Disagrees},
      {"older seal", sealed, {kAgreed - 1, kAgreed - 1, "x"}, Verdict::Older},
      {"older seal, same bytes", sealed, {kAgreed - 1, kAgreed - 1, "h"}, Verdict::Pass},
      {"the agreed version again", sealed, {kAgreed, kAgreed, "h"}, Verdict::Pass},
      {"sealed in the same millisecond", sealed, {kAgreed, kAgreed, "x"}, Verdict::Take},
      {"no seal over a sealed agreement", sealed, {kNow, std::nullopt, "x"}, Verdict::Unsealed},
      {"plain deletion over a sealed agreement", sealed, {kNow, std::nullopt, ""}, Verdict::Unsealed},
      {"plain deletion not newer", sealed, {kAgreed - 1, std::nullopt, ""}, Verdict::Unsealed},
      {"no seal, not newer", sealed, {kAgreed - 1, std::nullopt, "x"}, Verdict::Unsealed},
      {"no seal, the agreed bytes", sealed, {kNow, std::nullopt, "h"}, Verdict::Pass},
      {"plain deletion over an agreed deletion",
       Agreed{"", kAgreed, kAgreed},
       {kAgreed, std::nullopt, ""},
       Verdict::Pass},
      {"nothing agreed, sealed", std::nullopt, {kNow, kNow, "x"}, Verdict::Take},
      {"nothing agreed, no seal", std::nullopt, {kNow, std::nullopt, "x"}, Verdict::Take},
      {"nothing agreed, no seal, a day ahead", std::nullopt, {kNow + kDay + 1, std::nullopt, "x"}, Verdict::Ahead},
      {"no seal either side, newer", unsealed, {kNow, std::nullopt, "x"}, Verdict::Take},
      {"no seal either side, not newer", unsealed, {kAgreed, std::nullopt, "x"}, Verdict::Pass},
      {"no seal either side, years ahead", unsealed, {kNow + 3650 * kDay, std::nullopt, "x"}, Verdict::Ahead},
      {"seal over an unsealed agreement, newer", unsealed, {kNow, kNow, "x"}, Verdict::Take},
      {"seal over an unsealed agreement, older", unsealed, {kAgreed - 1, kAgreed - 1, "x"}, Verdict::Older},
      // A number no seal could carry holds nothing back.
      {"seal over a number years ahead", unsealed_far, {kNow, kNow, "x"}, Verdict::Take},
  };
  for (const Case& c : cases) {
    // A null pointer tells weigh that nothing was agreed. The rows share this one check, so c.what
    // is what identifies a failing one.
    EXPECT_EQ(settings_sync::weigh(c.agreement ? &*c.agreement : nullptr, c.listed, kNow), c.verdict) << c.what;
  }
}

TEST(SyncWeigh, EachRefusalSaysWhatWasKept) {
  EXPECT_EQ(settings_sync::refusal_reason(Verdict::Older, "agent-caps", false),
            "the service sent a version of agent-caps older than the one this computer has; it was not written");
  // The deletion flag changes both the sentence and its ending: here a file was kept, above a
  // version was not written.
  EXPECT_EQ(settings_sync::refusal_reason(Verdict::Unsealed, "arrangement:x", true),
            "the service listed arrangement:x as deleted, but no computer of yours sealed that deletion; the file was "
            "kept");
  EXPECT_EQ(settings_sync::refusal_reason(Verdict::Disagrees, "agent-roles", false),
            "the service listed a version of agent-roles under another time than the one sealed in it; it was not "
            "written");
  // Take refuses nothing, so the switch breaks out and the text is empty.
  EXPECT_EQ(settings_sync::refusal_reason(Verdict::Take, "agent-roles", false), "");
}

}  // namespace

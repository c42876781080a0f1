/*
 * Checks how a usage sample becomes a call, and which record kinds become a fact. Most tests start
 * from the one filled sample, change a single field and compare the result, so a failure points at
 * that field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_stats/facts/from_record.h"

namespace usage_stats::facts {
namespace {

// The absolute figures hold 100 cache writes, 30 of them short and 50 long, which leaves 20 of
// unknown lifetime for the tests to find.
usage::UsageSample sample() {
  usage::UsageSample s;
  s.agent = usage::Agent::GeminiCli;
  s.session = "s";
  s.model = "gem";
  s.at_ms = 42;
  s.project = "/work/app";
  s.account = "acct";
  s.tokens = {999, 999, 999, 999, 999};  // what this sample added: never on the call
  s.detail.key = "gm:1";
  s.detail.absolute = {10, 20, 30, 100, 5};
  s.detail.cache_write_short = 30;
  s.detail.cache_write_long = 50;
  s.detail.kind = usage::CallKind::Side;
  s.detail.status = usage::CallStatus::Error;
  s.detail.web_search_requests = 3;
  return s;
}

TEST(CallFromSample, CopiesAndDerivesEveryField) {
  const Call c = Call::from_sample(sample());
  EXPECT_EQ(c.key, "gm:1");
  EXPECT_EQ(c.agent, usage::Agent::GeminiCli);
  // In order: input 10, output 20, cache reads 30, short writes 30, long writes 50, unknown writes
  // 100 - 80 = 20, reasoning 5.
  EXPECT_EQ(c.counts, (Counts{10, 20, 30, 30, 50, 20, 5}));
  EXPECT_EQ(c.kind, Kind::Side);
  EXPECT_EQ(c.status, Status::Error);
  EXPECT_EQ(c.cwd, "/work/app");
  EXPECT_EQ(c.account, "acct");
  EXPECT_EQ(c.web_search_requests, 3u);
  // Words the sample never set stay absent; they do not turn into "other".
  EXPECT_FALSE(c.speed);
  EXPECT_FALSE(c.agent_version);
}

TEST(CallFromSample, CacheWritesBeyondTheTotalLeaveUnknownAtZero) {
  auto s = sample();
  // 30 + 90 = 120 is more than the 100 in total, so nothing is left as unknown, while both known
  // counts stay as they were given.
  s.detail.cache_write_long = 90;
  const Call c = Call::from_sample(s);
  EXPECT_EQ(c.counts.cache_write_unknown, 0u);
  EXPECT_EQ(c.counts.cache_write_short, 30u);
  EXPECT_EQ(c.counts.cache_write_long, 90u);
  // Wrapped, UINT64_MAX + 90 would be 89, and 100 - 89 would leave a false 11 as unknown.
  s.detail.cache_write_short = UINT64_MAX;  // the sum must not wrap back under the total
  EXPECT_EQ(Call::from_sample(s).counts.cache_write_unknown, 0u);
}

TEST(CallFromSample, WordsAreNormalised) {
  struct Case {
    std::string speed;
    std::string want;
  };
  // Matching is by exact case: "fast" is kept, but "Fast" and "FAST" both become "other".
  for (const auto& c : std::vector<Case>{
           {"fast", "fast"}, {"standard", "standard"}, {"Fast", "other"}, {"FAST", "other"}, {"turbo", "other"}}) {
    auto s = sample();
    s.detail.speed = c.speed;
    EXPECT_EQ(Call::from_sample(s).speed, c.want) << c.speed;
  }
  auto s = sample();
  s.detail.agent_version = "not a version";
  EXPECT_EQ(Call::from_sample(s).agent_version, "other");
}

TEST(FromRecord, OneFactPerKindThatGivesOne) {
  // Only the key is cleared, so the missing key alone must be what drops the sample.
  auto keyless = sample();
  keyless.detail.key.clear();
  EXPECT_FALSE(from_record(keyless));
  EXPECT_FALSE(from_record(usage::SessionCost{}));
  EXPECT_FALSE(from_record(usage::RateLimit{}));

  auto call = from_record(sample());
  ASSERT_TRUE(call);
  EXPECT_EQ(std::get<Call>(*call).key, "gm:1");

  usage::VendorTotal vt;
  vt.key = "vt:codex:s";
  vt.agent = usage::Agent::Codex;
  // "b" stands before "a" so that a sort on the way would show.
  vt.models = {{"b", {1, 2, 3, 4, 5}}, {"a", {6, 7, 8, 9, 10}}};
  vt.cost_usd = 2.5;
  auto fact = from_record(vt);
  ASSERT_TRUE(fact);
  const auto& got = std::get<VendorTotal>(*fact);
  ASSERT_EQ(got.models.size(), 2u);
  EXPECT_EQ(got.models[0].model, "b");
  // The 4 cache writes land in the unknown slot, with short and long at 0, because a vendor's
  // total does not split them.
  EXPECT_EQ(got.models[0].counts, (Counts{1, 2, 3, 0, 0, 4, 5}));
  EXPECT_FALSE(got.all);
  EXPECT_EQ(got.cost_usd, 2.5);

  auto cpt = from_record(usage::Compaction{"cpt:cc:1", usage::Agent::ClaudeCode, "s", 7, 100, 20});
  ASSERT_TRUE(cpt);
  EXPECT_EQ(*cpt, Fact(CompactionFact{"cpt:cc:1", usage::Agent::ClaudeCode, "s", 7, 100, 20}));

  // The record carries no reason; the one checked below is set during conversion.
  auto unc = from_record(usage::Uncounted{"gap:cx:s", usage::Agent::Codex, "s", 8, 500});
  ASSERT_TRUE(unc);
  EXPECT_EQ(std::get<UncountedFact>(*unc).reason, UncountedWhy::TotalWithoutBreakdown);
}

}  // namespace
}  // namespace usage_stats::facts

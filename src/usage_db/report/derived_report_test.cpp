#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using testing::TempStore;

// Facts as a host sends them, stored, derived and reported: the report
// sees what the derivation made of them.
TEST(DerivedReport, CallsOfATerminalReachItsProjectRoleAndTurns) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto coder = testing::peer("p:c:1", 1);
  coder.role = "Coder";
  auto far_call = testing::call("k3", 50'000, 5, usage::Agent::Codex, "other");
  far_call.cwd = "/elsewhere";
  auto unknown_model = testing::call("k2", 2'500, 20);
  unknown_model.model = "no-such-model";
  auto done = s.db.ingest_deferred(
      "h", "sp",
      testing::lines({coder, testing::binding("p:c:1", "s1", 1), testing::turn("p:c:1", 1'000, 2'000),
                      testing::turn("p:c:1", 3'000, 4'000), testing::call("k1", 1'500, 10), unknown_model, far_call}),
      10);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_TRUE(s.db.derive());

  auto r = s.db.report("p", 0, 100'000);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->total.input, 200u);
  EXPECT_EQ(r->total.output, 30u);
  EXPECT_GT(r->total.cost_usd, 0.0);
  EXPECT_EQ(r->total.cost_unknown_tokens, 120u);  // the unknown model's call has no price
  ASSERT_EQ(r->by_role.size(), 1u);
  EXPECT_EQ(r->by_role[0].key, "Coder");
  EXPECT_EQ(r->sessions, 1u);
  EXPECT_EQ(r->turns, (std::vector<report::TurnCount>{{"claude_code", 2, 1}}));

  // The call of a session no terminal started belongs to no project and
  // counts only as usage outside the shares.
  auto all = s.db.report(std::nullopt, 0, 100'000);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->total.input, 200u);
  EXPECT_EQ(all->outside.input, 100u);
  EXPECT_EQ(all->sessions, 1u);
}

}  // namespace
}  // namespace usage_db

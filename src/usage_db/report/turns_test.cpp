#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usage_db/db.h"
#include "usage_db/testing/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

using report::TurnCount;
using testing::CallRow;
using testing::TempStore;

constexpr int64_t kFrom = 1'000;
constexpr int64_t kTo = 9'000;

usage_stats::facts::Peer peer(std::string id, std::string preset, int64_t at_ms = 1) {
  auto p = testing::peer(std::move(id), at_ms);
  p.preset = std::move(preset);
  return p;
}

// A store whose cached world holds the given facts, with the calls as raw rows.
void fill(TempStore& s, std::vector<usage_stats::facts::Fact> facts, const std::vector<CallRow>& calls) {
  ASSERT_TRUE(s.db.enable(0));
  auto done = s.db.ingest_deferred("h", "sp", testing::lines(std::move(facts)), 1);
  ASSERT_TRUE(done) << done.error().text();
  for (const auto& c : calls) testing::insert(s.db, c);
}

std::vector<TurnCount> turns(TempStore& s, std::optional<std::string> project) {
  auto r = s.db.report(project, kFrom, kTo);
  if (!r) throw std::runtime_error(r.error().text());
  return r->turns;
}

CallRow call(std::string key, std::string peer, int64_t at) {
  return CallRow{.key = std::move(key), .at_ms = at, .peer_id = std::move(peer), .project_id = "p"};
}

TEST(ReportTurns, TurnsPerPresetAndThoseWithACallInside) {
  TempStore s;
  CallRow adjustment = call("adj", "p:c:5", 3'500);
  adjustment.kind = "adjustment";
  CallRow outside_shares = call("out", "p:c:6", 4'500);
  outside_shares.in_shares = false;
  fill(s,
       {peer("p:c:1", "codex", 1), peer("p:c:1", "claude_code", 2), peer("p:c:2", "claude_code"),
        peer("p:c:5", "codex"), peer("p:c:6", "codex"), testing::turn("p:c:1", 1'000, 1'100),  // a call at its start
        testing::turn("p:c:2", 2'000, 2'100),                                                  // a call at its end
        testing::turn("p:c:1", 3'000, 3'100),  // calls only before and after it
        testing::turn("p:c:9", 5'000, 5'100),  // no peer fact names it
        testing::turn("p:c:5", 3'400, 3'600),  // only an adjustment inside
        testing::turn("p:c:6", 4'400, 4'600),  // a call outside the shares
        testing::turn("p:c:1", 900, 1'050),    // started before the range
        testing::turn("p", 6'000, 6'100)},     // the project id without a colon
       {call("a", "p:c:1", 1'000), call("b", "p:c:2", 2'100), call("c", "p:c:1", 2'999), call("d", "p:c:1", 3'101),
        adjustment, outside_shares, call("e", "p:c:9", 9'500)});

  std::vector<TurnCount> want{{"claude_code", 3, 2}, {"codex", 2, 1}, {"unknown", 2, 0}};
  EXPECT_EQ(turns(s, std::nullopt), want);
  want.back().turns = 1;  // "p" is not a terminal of project p
  EXPECT_EQ(turns(s, "p"), want);
  EXPECT_EQ(turns(s, "q"), std::vector<TurnCount>{});
}

TEST(ReportTurns, NoTurnsInTheRangeGiveNoCounts) {
  TempStore s;
  fill(s, {peer("p:c:1", "codex"), testing::turn("p:c:1", kTo + 1, kTo + 5)}, {call("a", "p:c:1", kTo + 2)});
  EXPECT_EQ(turns(s, std::nullopt), std::vector<TurnCount>{});
}

}  // namespace
}  // namespace usage_db

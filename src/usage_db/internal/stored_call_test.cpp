/*
 * Stores calls through upsert_call and checks that they read back equal, then spoils single
 * columns and checks that reading fails. The first test also looks at the `fact` text itself, to
 * see that the whole call is kept there only when a count does not fit its column. The second
 * changes rows by plain SQL, since the spoiled values are ones a call could not produce.
 */
#include "usage_db/internal/stored_call.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/json/json.h"
#include "usage_db/rows.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::TempStore;

// tool_calls is 0 rather than absent and model is absent, so a reader that mixed up NULL and zero
// would fail. The cwd has backslashes, quotes and a newline, which the JSON text must escape.
facts::Call every_member() {
  facts::Call c = testing::call("full", 1'760'000'000'000, 250, usage::Agent::GeminiCli, "s-9");
  c.agent_version = "0.9.1";
  c.source_session = "parent-1";
  c.model = std::nullopt;
  c.counts = {1, 2, 3, 4, 5, 6, 7};
  c.tool_calls = 0;
  c.duration_ms = 2300;
  c.context_tokens = 9500;
  c.context_window = 1'000'000;
  c.stop_reason = "tool_use";
  c.status = facts::Status::Aborted;
  c.kind = facts::Kind::Side;
  c.speed = "fast";
  c.service_tier = "priority";
  c.inference_geo = "eu";
  c.web_search_requests = 3;
  c.web_fetch_requests = 4;
  c.cache_ttl_s = 3600;
  c.vendor_credits_nano = 12;
  c.account = "me@example.com";
  c.cwd = "C:\\Work\\\"quoted\"\n";
  return c;
}

// A call stored reads back as the same call, whichever members it has and
// whether its counts fit the columns or not; the text holds the whole call
// only when they do not.
TEST(StoredCall, ACallReadsBackAsItWasStored) {
  struct Case {
    const char* name;
    facts::Call call;
    bool whole;
  };
  facts::Call huge = every_member();
  // All cases go into one store, so each call needs a key of its own.
  huge.key = "huge";
  huge.counts.cache_read = UINT64_MAX;
  facts::Call huge_duration = testing::call("huge-duration", 5);
  // The conversion comes before the addition, as adding 1 to INT64_MAX in its signed type would
  // overflow.
  huge_duration.duration_ms = uint64_t{INT64_MAX} + 1;
  facts::Call at_the_limit = testing::call("limit", -5, uint64_t{INT64_MAX}, usage::Agent::CopilotCli);
  // The largest value a column holds must still go into it; only one above moves the call into the
  // text.
  at_the_limit.context_window = uint64_t{INT64_MAX};
  facts::Call adjustment = testing::call("adj", 7, 10, usage::Agent::Codex, "");
  adjustment.kind = facts::Kind::Adjustment;
  adjustment.status = facts::Status::Error;
  const Case cases[] = {
      {"every member", every_member(), false},
      {"the fewest members", testing::call("few", 0), false},
      {"an adjustment with no session", adjustment, false},
      {"counts at the columns' limit", at_the_limit, false},
      {"a count above it", huge, true},
      {"a duration above it", huge_duration, true},
  };
  TempStore s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(upsert_call(s.db.connection(), "h1", c.call, testing::test_day));
    EXPECT_EQ(s.stored_call(c.call.key), c.call);
    auto text = s.db.connection().prepare("SELECT fact FROM calls WHERE key = ?");
    ASSERT_TRUE(text);
    text->bind(1, c.call.key);
    ASSERT_TRUE(*text->step());
    // Two booleans are compared, so the test fails both when a whole call is missing from the text
    // and when one is there without need.
    EXPECT_EQ(text->text(0) == json::write(c.call), c.whole) << text->text(0);
  }
}

// A row spoiled on disk does not read, with what is wrong in it.
TEST(StoredCall, ASpoiledRowSaysWhatDoesNotRead) {
  struct Case {
    const char* change;
    const char* error;
  } cases[] = {
      {"agent = 'nobody'", "unknown agent nobody"},
      {"kind = 'other'", "unknown kind other"},
      {"status = ''", "unknown status "},
      {"output = -1", "bad output column"},
      {"at_ms = 'soon'", "bad at_ms column"},
      {"context_tokens = 'many'", "bad context_tokens column"},
      {"fact = '{\"agent_version\":'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // A new store for each change keeps one spoiled value from hiding the next.
    TempStore s;
    ASSERT_TRUE(upsert_call(s.db.connection(), "h1", every_member(), testing::test_day));
    // The update needs no WHERE, as the store has just this one call.
    ASSERT_TRUE(s.db.connection().exec(std::string("UPDATE calls SET ") + c.change));
    auto call = s.stored_call("full");
    ASSERT_FALSE(call);
    // The cut-off `fact` text is only required to fail, since its message comes from the JSON
    // reader; the other cases are held to the exact words.
    if (*c.error) {
      EXPECT_EQ(call.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace usage_db

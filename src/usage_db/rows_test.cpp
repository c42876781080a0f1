/*
 * Checks, against a fresh temporary store each time, what storing a fact or a call leaves in the
 * `facts` and `calls` tables. The tests write through two small wrappers that turn a storage error
 * into a test failure and pass on the answer whether the store changed. They then read the rows
 * back with plain SQL, so that columns, stored text and that answer are checked apart from each
 * other. The first group covers facts and their rules for a repeated key, the second covers calls:
 * a new row, a merge, and a stored row that can't be read. Repeats often come from a second host,
 * which must not take over the row.
 */
#include "usage_db/rows.h"

#include <gtest/gtest.h>

#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::Rows;
using testing::TempStore;

// The text expected in `facts.fact`: the fact wrapped in a version 1 envelope and encoded.
std::string line_of(const facts::Fact& f) { return facts::Envelope{1, f}.encode(); }

// Answers whether the store changed. An error also answers false, but the expectation has then
// already failed the test, so a caller's EXPECT_FALSE can't hide it. The error text is built only
// when the expectation fails, since a result that holds a value has no error to read.
bool insert(TempStore& s, const facts::Fact& f, const char* host = "h1") {
  auto r = insert_fact(s.db.connection(), host, f);
  EXPECT_TRUE(r) << r.error().text();
  return r.value_or(false);
}

// The same contract as `insert`, for calls. The day column comes from the store's own day
// function, so the tests below can expect names such as day-3.
bool upsert(TempStore& s, const facts::Call& c, const char* host = "h1") {
  auto r = upsert_call(s.db.connection(), host, c, s.db.day_of());
  EXPECT_TRUE(r) << r.error().text();
  return r.value_or(false);
}

// Compaction, uncounted and vendor total facts bring their own key. The other kinds get one built
// from their fields, so two copies are the same fact when those fields agree: a peer fact by peer
// id and time, a gap by host and its two bounds.
TEST(FactRows, EveryKindIsStoredWithItsColumnsAndOnceByKey) {
  facts::CompactionFact compaction{"cmp:1", usage::Agent::Codex, "s2", 30, 100, 10};
  facts::UncountedFact uncounted{"unc:1", usage::Agent::GeminiCli, "s3", 40, 5,
                                 facts::UncountedWhy::TotalWithoutBreakdown};
  facts::PeerClosed closed{"w:c:2", 50, 0};
  facts::Prompt prompt{"w:c:3", 60, facts::PromptKind::Task, "t1"};
  // One fact and the row it must give, with the columns joined by a bar and a null column written
  // as NULL.
  struct Case {
    facts::Fact fact;
    std::string row;  // key|type|host_id|peer_id|session|at_ms
  } cases[] = {
      {testing::vendor_total("vt:1", 20, "s1"), "vt:1|vendor_total|h1|NULL|s1|20"},
      {compaction, "cmp:1|compaction|h1|NULL|s2|30"},
      {uncounted, "unc:1|uncounted|h1|NULL|s3|40"},
      {testing::binding("w:c:1", "s1", 10), "bind:claude-code:s1:w%3Ac%3A1|binding|h1|w:c:1|s1|10"},
      {testing::peer("w:c:1", 11), "peer:w:c:1:11|peer|h1|w:c:1|NULL|11"},
      {closed, "closed:w:c:2:50|peer_closed|h1|w:c:2|NULL|50"},
      {prompt, "prompt:w:c:3:60|prompt|h1|w:c:3|NULL|60"},
      // A turn by its start, a task event by its recipient.
      {testing::turn("w:c:4", 70, 90), "turn:w:c:4:70|turn|h1|w:c:4|NULL|70"},
      {testing::task_event("t1", "w:c:1", "w:c:5", 80), "task:h:w%3Ac@base:t1:created|task|h1|w:c:5|NULL|80"},
      {testing::gap("h1", 3, 9, 100), "gap:h1:3:9|gap|h1|NULL|NULL|100"},
  };
  // Each case has its own store, so the queries need no WHERE and a stray second row would fail
  // the comparison.
  for (const Case& c : cases) {
    TempStore s;
    EXPECT_TRUE(insert(s, c.fact));
    EXPECT_EQ(s.rows("SELECT key, type, host_id, peer_id, session, at_ms FROM facts"), Rows{c.row});
    // The stored text is the fact line of version 1.
    EXPECT_EQ(s.value("SELECT fact FROM facts"), line_of(c.fact));
    EXPECT_TRUE(s.value("SELECT fact FROM facts").starts_with(
        "{\"v\":1,\"type\":\"" + std::string(c.fact.type_word()) + "\","));
    // Again, from another host: nothing changes.
    EXPECT_FALSE(insert(s, c.fact, "h2"));
    // The row still names h1: the host is stored with a fact but is not part of its key.
    EXPECT_EQ(s.rows("SELECT key, type, host_id, peer_id, session, at_ms FROM facts"), Rows{c.row});
  }
}

TEST(FactRows, ARepeatedFactWithOtherFieldsChangesNothing) {
  TempStore s;
  auto first = testing::peer("w:c:1", 11);
  ASSERT_TRUE(insert(s, first));
  auto other = first;
  // The role is not in the key, which is peer:w:c:1:11 for both copies, so the first text must
  // stay.
  other.role = "reviewer";  // same key: peer id and time
  EXPECT_FALSE(insert(s, other));
  EXPECT_EQ(s.value("SELECT fact FROM facts"), line_of(first));
}

// With 20 stored, a copy at 20 and one at 19 change nothing, even with other contents, and one at
// 25 replaces. An equal time has to lose, or reading the same total again would count as a change.
TEST(FactRows, AVendorTotalIsReplacedOnlyByALaterOne) {
  TempStore s;
  ASSERT_TRUE(insert(s, testing::vendor_total("vt:1", 20)));
  auto same_time = testing::vendor_total("vt:1", 20);
  same_time.web_search_requests = 9;
  EXPECT_FALSE(insert(s, same_time));
  auto earlier = testing::vendor_total("vt:1", 19);
  EXPECT_FALSE(insert(s, earlier, "h2"));
  // Differs in host and session as well as time, to show which columns a replacement leaves alone.
  // Afterwards the session column still says s1 while the stored text is that of the later total.
  auto later = testing::vendor_total("vt:1", 25, "other-session");
  later.web_search_requests = 4;
  EXPECT_TRUE(insert(s, later, "h2"));
  // Time and text are the later total's; host and session stay.
  EXPECT_EQ(s.rows("SELECT host_id, session, at_ms FROM facts"), (Rows{"h1|s1|25"}));
  EXPECT_EQ(s.value("SELECT fact FROM facts"), line_of(later));
}

// A turn its terminal showed interrupted after its program said it ended:
// the interrupted copy stands, whichever came first.
TEST(FactRows, AnInterruptedCopyOfATurnReplacesADoneOneOnly) {
  // Both copies share one key, as a turn is keyed by its peer and start time and not by how it
  // ended. The steps try done over done, interrupted over done, done over interrupted and
  // interrupted over itself; only the second may change the row.
  TempStore s;
  facts::Turn done{"w:c:1", 10, 20, facts::TurnEnd::Done};
  facts::Turn interrupted = done;
  interrupted.ended = facts::TurnEnd::Interrupted;
  ASSERT_TRUE(insert(s, done));
  EXPECT_FALSE(insert(s, done));
  EXPECT_TRUE(insert(s, interrupted));
  EXPECT_EQ(s.value("SELECT fact FROM facts"), line_of(interrupted));
  EXPECT_FALSE(insert(s, done));
  EXPECT_FALSE(insert(s, interrupted));
  EXPECT_EQ(s.value("SELECT fact FROM facts"), line_of(interrupted));
  EXPECT_EQ(s.value("SELECT count(*) FROM facts"), "1");
}

TEST(FactRows, ACallIsNotAFactRow) {
  TempStore s;
  // False here means nothing was stored and is not an error: `insert` would fail the test on one.
  EXPECT_FALSE(insert(s, testing::call("k1", 5)));
  EXPECT_EQ(s.value("SELECT count(*) FROM facts"), "0");
}

TEST(CallRows, ANewCallFillsItsColumnsAndKeepsTheDerivedDefaults) {
  TempStore s;
  // Three whole days and 5 ms after zero, 259200005, which the store's day function names day-3.
  auto c = testing::call("k1", 86'400'000 * 3 + 5, 10, usage::Agent::Codex, "s9");
  // Different small numbers show a swapped column at once. The last count doesn't fit SQLite's
  // signed 64-bit integer, so the reasoning column must hold the largest one, 9223372036854775807,
  // rather than wrap to a negative number.
  c.counts = {1, 2, 3, 4, 5, 6, UINT64_MAX};
  c.tool_calls = 2;
  c.context_window = 200'000;
  c.status = facts::Status::Aborted;
  c.kind = facts::Kind::Side;
  EXPECT_TRUE(upsert(s, c));
  EXPECT_EQ(s.rows("SELECT key, host_id, agent, session, model, at_ms, day, kind, status, input, output, cache_read, "
                   "cache_write_short, cache_write_long, cache_write_unknown, reasoning, tool_calls, duration_ms, "
                   "context_tokens, context_window FROM calls"),
            (Rows{"k1|h1|codex|s9|claude-sonnet-4-5|259200005|day-3|side|aborted|1|2|3|4|5|6|9223372036854775807|2|"
                  "NULL|NULL|200000"}));
  // Storing a call leaves attribution and pricing open: the NOT NULL columns take their schema
  // defaults, the others stay NULL.
  EXPECT_EQ(s.rows("SELECT class, is_rework, approx, in_shares, cost_usd, price_version, peer_id FROM calls"),
            (Rows{"none|0|0|0|NULL|NULL|NULL"}));
  // The whole call, without "v" and "type", and the count above 2^63 as it stands.
  auto stored = json::read<facts::Call>(s.value("SELECT fact FROM calls"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, c);
  EXPECT_TRUE(s.value("SELECT fact FROM calls").starts_with("{\"key\":\"k1\","));
}

// A call stored first as `first`, then seen as `later`: whether the store
// changed, whether the cost was cleared, and what the stored call reads.
struct MergeCase {
  // Shown with a failure, to tell which case of the loop it came from.
  const char* name;
  // `first` and `later` each edit their own copy of the same base call, so an empty function
  // leaves that copy at the base values, with an output of 100.
  void (*first)(facts::Call&);
  void (*later)(facts::Call&);
  bool changed;
  // Apart from `changed`, because a new status, kind or duration changes the row but not its
  // price. In the cases below only a larger token count clears the cost.
  bool cost_cleared;
  void (*expect)(const facts::Call&);
};

TEST(CallRows, ALaterCopyMergesIntoTheStoredOne) {
  MergeCase cases[] = {
      {"more output", [](facts::Call&) {}, [](facts::Call& c) { c.counts.output = 250; }, true, true,
       [](const facts::Call& c) { EXPECT_EQ(c.counts.output, 250u); }},
      {"fewer output", [](facts::Call& c) { c.counts.output = 250; }, [](facts::Call& c) { c.counts.output = 200; },
       false, false, [](const facts::Call& c) { EXPECT_EQ(c.counts.output, 250u); }},
      {"error after ok", [](facts::Call&) {}, [](facts::Call& c) { c.status = facts::Status::Error; }, true, false,
       [](const facts::Call& c) { EXPECT_EQ(c.status, facts::Status::Error); }},
      {"ok after error", [](facts::Call& c) { c.status = facts::Status::Error; }, [](facts::Call&) {}, false, false,
       [](const facts::Call& c) { EXPECT_EQ(c.status, facts::Status::Error); }},
      {"kind after plain", [](facts::Call&) {}, [](facts::Call& c) { c.kind = facts::Kind::Compaction; }, true, false,
       [](const facts::Call& c) { EXPECT_EQ(c.kind, facts::Kind::Compaction); }},
      {"plain after kind", [](facts::Call& c) { c.kind = facts::Kind::Side; }, [](facts::Call&) {}, false, false,
       [](const facts::Call& c) { EXPECT_EQ(c.kind, facts::Kind::Side); }},
      {"duration added", [](facts::Call&) {}, [](facts::Call& c) { c.duration_ms = 900; }, true, false,
       [](const facts::Call& c) { EXPECT_EQ(c.duration_ms, 900u); }},
      {"other duration", [](facts::Call& c) { c.duration_ms = 900; }, [](facts::Call& c) { c.duration_ms = 5; },
       false, false, [](const facts::Call& c) { EXPECT_EQ(c.duration_ms, 900u); }},
      {"tool calls appear", [](facts::Call&) {}, [](facts::Call& c) { c.tool_calls = 0; }, true, false,
       [](const facts::Call& c) { EXPECT_EQ(c.tool_calls, 0u); }},
      {"tool calls go", [](facts::Call& c) { c.tool_calls = 3; }, [](facts::Call& c) { c.tool_calls.reset(); }, false,
       false, [](const facts::Call& c) { EXPECT_EQ(c.tool_calls, 3u); }},
      {"more web fetches", [](facts::Call&) {}, [](facts::Call& c) { c.web_fetch_requests = 2; }, true, false,
       [](const facts::Call& c) { EXPECT_EQ(c.web_fetch_requests, 2u); }},
      {"other model, session and context", [](facts::Call&) {},
       [](facts::Call& c) {
         // None of these may reach the stored call. The context tokens stay empty although the
         // first copy had none, unlike a missing duration, which a later copy does fill in.
         c.model = "gpt-5";
         c.session = "s2";
         c.context_tokens = 5000;
         c.context_window = 1000;
         c.at_ms = 99;
       },
       false, false,
       [](const facts::Call& c) {
         EXPECT_EQ(c.model, "claude-sonnet-4-5");
         EXPECT_EQ(c.session, "s1");
         EXPECT_EQ(c.context_tokens, std::nullopt);
       }},
  };
  for (const MergeCase& mc : cases) {
    SCOPED_TRACE(mc.name);
    TempStore s;
    auto first = testing::call("k1", 1000, 100);
    mc.first(first);
    ASSERT_TRUE(upsert(s, first));
    // A newly stored call has no cost, so one is set by hand; otherwise a cleared cost would look
    // the same as one never set. The class is set to show that a merge leaves derived columns
    // alone.
    ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET cost_usd = 0.5, price_version = 'v1', class = 'ok'"));
    auto later = testing::call("k1", 1000, 100);
    mc.later(later);
    EXPECT_EQ(upsert(s, later, "h2"), mc.changed);
    // Cost and price version must go together: the expression gives 1 only when both are NULL.
    EXPECT_EQ(s.value("SELECT cost_usd IS NULL AND price_version IS NULL FROM calls"), mc.cost_cleared ? "1" : "0");
    // The first copy's host, time and derived columns stay.
    EXPECT_EQ(s.rows("SELECT host_id, at_ms, session, class FROM calls"), (Rows{"h1|1000|s1|ok"}));
    auto stored = s.stored_call("k1");
    ASSERT_TRUE(stored);
    mc.expect(*stored);
    // The reports' columns have to follow the merge too, so output and status are compared with
    // the call as read back.
    EXPECT_EQ(s.value("SELECT output FROM calls"), std::to_string(stored->counts.output));
    EXPECT_EQ(s.value("SELECT status FROM calls"), json::wire_name(stored->status));
  }
}

// Covers text that lacks members, an empty object, an agent word that names none, and a time that
// is no number. SQLite accepts the last one, as an INTEGER column keeps text it can't convert.
TEST(CallRows, AStoredCallThatDoesNotReadIsReplacedByTheNewCopy) {
  for (const char* spoil : {"fact = '{\"key\":\"k1\"}'", "fact = '{}'", "agent = 'nobody', session = 'x'",
                            "at_ms = 'late', day = 'never'"}) {
    SCOPED_TRACE(spoil);
    TempStore s;
    ASSERT_TRUE(upsert(s, testing::call("k1", 1000)));
    ASSERT_TRUE(s.db.connection().exec(std::string("UPDATE calls SET cost_usd = 0.5, ") + spoil));
    // Makes sure the row really can't be read; otherwise the upsert below would test an ordinary
    // merge.
    ASSERT_FALSE(s.stored_call("k1"));
    // Differs in time, output, agent and session. A merge would keep the first copy's session and
    // time, so finding the new ones shows that the row was replaced, and the cost set above must
    // be gone with it.
    auto fresh = testing::call("k1", 2000, 500, usage::Agent::Codex, "s2");
    EXPECT_TRUE(upsert(s, fresh));
    EXPECT_EQ(s.rows("SELECT agent, session, at_ms, day, output, cost_usd FROM calls"),
              (Rows{"codex|s2|2000|day-0|500|NULL"}));
    EXPECT_EQ(s.stored_call("k1"), fresh);
  }
}

}  // namespace
}  // namespace usage_db

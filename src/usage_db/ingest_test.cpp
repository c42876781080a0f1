/*
 * Checks what a batch of lines does to the store: which lines count as stored, known, outside or
 * late, which marks they set and where the host's cursor ends. The tests work on a TempStore,
 * mostly by enabling a period, ingesting through the helper below and reading the tables with
 * plain SQL. Line numbers matter throughout: a second batch from the same spool must start above
 * the cursor, or its lines count as known before their facts are looked at. Tests that want the
 * same facts judged by key therefore use higher numbers or another spool.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "usage_db/db.h"
#include "usage_db/testing/store.h"

namespace usage_db {
namespace {

namespace facts = usage_stats::facts;
using testing::call;
using testing::lines;
using testing::Rows;
using testing::TempStore;

Ingested ingest(TempStore& s, const std::vector<Line>& batch, const char* spool = "sp1", int64_t pull_ms = 500,
                const char* host = "h1") {
  // A failed ingest is reported here and then read as zero counts, so the calling test goes on to
  // its own comparison instead of reading an absent value.
  auto r = s.db.ingest_deferred(host, spool, batch, pull_ms);
  EXPECT_TRUE(r) << r.error().text();
  return r.value_or(Ingested{});
}

// One batch after another into a store enabled over [1000, 5000] and with
// calls before 2000 rolled up: what each line counts as.
TEST(BatchIngest, EachLineCountsAsStoredKnownOutsideOrLate) {
  TempStore s;
  // Enabling and then disabling leaves one closed period, whose two ends both count as inside.
  ASSERT_TRUE(s.db.enable(1000));
  ASSERT_TRUE(s.db.disable(5000));
  ASSERT_TRUE(s.db.set_meta("rolled_up_through", "2000"));
  struct Case {
    const char* name;
    std::vector<facts::Fact> facts;
    Ingested expected;
  } cases[] = {
      {"new call at the horizon", {call("k1", 2000)}, {.stored = 1}},
      {"the same call again", {call("k1", 2000)}, {.known = 1}},
      {"the same call with more output", {call("k1", 2000, 50)}, {.stored = 1}},
      {"a call one before the horizon", {call("k2", 1999)}, {.late = 1}},
      {"a call before every period", {call("k3", 999)}, {.outside = 1}},
      {"a call after the period's end", {call("k4", 5001)}, {.outside = 1}},
      {"a call at the period's end", {call("k5", 5000)}, {.stored = 1}},
      {"a peer at the period's start", {testing::peer("w:c:1", 1000)}, {.stored = 1}},
      {"a turn begun before and ended inside", {testing::turn("w:c:1", 900, 1500)}, {.stored = 1}},
      {"a turn ended after the period", {testing::turn("w:c:1", 4000, 6000)}, {.outside = 1}},
      {"a gap outside every period", {testing::gap("h1", 1, 2, 10)}, {.stored = 1}},
      {"three late calls", {call("k6", 1500), call("k7", 1501), call("k8", 1502)}, {.late = 3}},
  };
  // The numbers run on from case to case. If each case started at 1 again, the cursor would make
  // the later ones known whatever their facts. The table has 14 lines, so seq ends at 15 and the
  // cursor at 14.
  uint64_t seq = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto batch = lines(std::move(c.facts), seq);
    seq += batch.size();
    EXPECT_EQ(ingest(s, batch), c.expected);
  }
  EXPECT_EQ(s.rows("SELECT key, output FROM calls ORDER BY key"), (Rows{"k1|50", "k5|10"}));
  // One call from the k2 case and three from the last case; the count adds up over batches.
  EXPECT_EQ(*s.db.late_calls(), 4u);
  // The turn is kept under its start.
  EXPECT_EQ(s.value("SELECT at_ms FROM facts WHERE type = 'turn'"), "900");
  // Every line moved the cursor, also those not stored.
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp1", seq - 1}));
}

TEST(BatchIngest, LinesAtOrBelowTheCursorAreKnownAndNotStored) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  EXPECT_EQ(ingest(s, lines({call("k1", 10), call("k2", 10)}, 4)), (Ingested{.stored = 2}));
  // With the rows gone, only the cursor can make k1 and k2 known. Were they judged by key, they
  // would be stored again and the count would be 3.
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM calls"));
  // 5 is the cursor; 6 is new.
  EXPECT_EQ(ingest(s, lines({call("k1", 10), call("k2", 10), call("k3", 10)}, 4)),
            (Ingested{.stored = 1, .known = 2}));
  EXPECT_EQ(s.rows("SELECT key FROM calls"), (Rows{"k3"}));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp1", 6}));
}

TEST(BatchIngest, ANewSpoolIsTakenFromItsFirstLineAndKnowsWhatIsStored) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ASSERT_EQ(ingest(s, lines({call("k1", 10), call("k2", 10), call("k3", 10)}, 1)), (Ingested{.stored = 3}));
  // The host's spool was replaced: its numbers start again.
  EXPECT_EQ(ingest(s, lines({call("k2", 10), call("k4", 10)}, 1), "sp2", 600), (Ingested{.stored = 1, .known = 1}));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp2", 2}));
  EXPECT_EQ(s.value("SELECT last_pull_ms FROM hosts"), "600");
}

TEST(BatchIngest, TheCursorMovesToTheLastNumberTheBatchCoversButNeverBack) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  // One line numbered 1, in a batch said to cover numbers through 9.
  auto taken = s.db.ingest_deferred("h1", "sp1", lines({call("k1", 10)}, 1), 500, 9);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, (Ingested{.stored = 1}));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp1", 9}));
  // A number below the cursor leaves it where it is.
  ASSERT_TRUE(s.db.ingest_deferred("h1", "sp1", {}, 600, 4));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp1", 9}));
}

// No period is enabled here, and the host row is still created. derived_dirty stays absent rather
// than "0", since it is written only when something was stored.
TEST(BatchIngest, AnEmptyBatchWritesOnlyTheCursor) {
  TempStore s;
  EXPECT_EQ(ingest(s, {}, "sp1", 700), Ingested{});
  EXPECT_EQ(s.rows("SELECT host_id, spool_id, last_seq, last_pull_ms FROM hosts"), (Rows{"h1|sp1|0|700"}));
  EXPECT_EQ(*s.db.meta("derived_dirty"), std::nullopt);
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty"), "0");
}

// The call and the peer fall outside because no period covers them, while the gap skips that
// check. A stored gap sets derived_dirty even though it adds no row to dirty.
TEST(BatchIngest, WithNoPeriodOnlyGapsAreStored) {
  TempStore s;
  EXPECT_EQ(ingest(s, lines({call("k1", 10), testing::peer("w:c:1", 10), testing::gap("h1", 1, 4)})),
            (Ingested{.stored = 1, .outside = 2}));
  EXPECT_EQ(*s.db.meta("derived_dirty"), "1");
  EXPECT_EQ(s.rows("SELECT type FROM facts"), (Rows{"gap"}));
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty"), "0");
}

// The ten marks come from these facts: a Claude Code call gives its key and its session's adj, a
// Codex call only its key. The vendor total gives adj|s3, the binding a peer and a session, the
// turn one peer and the task event two. The compaction and the gap give none.
TEST(BatchIngest, StoredFactsSetTheirMarks) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  auto compaction = facts::CompactionFact{"cmp:1", usage::Agent::ClaudeCode, "s7", 10, 1, 1};
  ingest(s, lines({call("k1", 10, 10, usage::Agent::ClaudeCode, "s1"), call("k2", 10, 10, usage::Agent::Codex, "s2"),
                   testing::vendor_total("vt:1", 10, "s3"), testing::binding("w:c:1", "s4"), testing::peer("w:c:2"),
                   testing::turn("w:c:3", 5, 10), testing::task_event("t1", "w:c:4", "w:c:5"), compaction,
                   testing::gap("h1", 1, 1)}));
  // Claude Code's calls also ask for its run totals to be checked again.
  EXPECT_EQ(s.marks(), (Rows{"adj|s1", "adj|s3", "call|k1", "call|k2", "peer|w:c:1", "peer|w:c:2", "peer|w:c:3", "peer|w:c:4",
                  "peer|w:c:5", "session|s4"}));
  EXPECT_EQ(*s.db.meta("derived_dirty"), "1");
}

// Clearing dirty and derived_dirty first makes a mark set by the second ingest visible. Both facts
// reach the comparison with what is stored and are found unchanged there, so neither table is
// written for them.
TEST(BatchIngest, KnownFactsSetNoMark) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, lines({call("k1", 10), testing::vendor_total("vt:1", 10)}));
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM dirty"));
  ASSERT_TRUE(s.db.set_meta("derived_dirty", "0"));
  // From another spool, so that the same facts are offered again.
  EXPECT_EQ(ingest(s, lines({call("k1", 10), testing::vendor_total("vt:1", 10)}), "sp2"), (Ingested{.known = 2}));
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty"), "0");
  EXPECT_EQ(*s.db.meta("derived_dirty"), "0");
}

// Both totals share the key vt:1. The first equals the stored one and is known; the second has a
// later time and a cost, and takes over the row, so facts still holds a single time, 20.
TEST(BatchIngest, ALaterVendorTotalReplacesTheStoredOneAndMarksItsSession) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, lines({testing::vendor_total("vt:1", 10, "s3")}));
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM dirty"));
  auto later = testing::vendor_total("vt:1", 20, "s3");
  later.cost_usd = 1.25;
  EXPECT_EQ(ingest(s, lines({testing::vendor_total("vt:1", 10, "s3"), later}, 2)),
            (Ingested{.stored = 1, .known = 1}));
  EXPECT_EQ(s.value("SELECT at_ms FROM facts"), "20");
  EXPECT_EQ(s.rows("SELECT kind, value FROM dirty"), (Rows{"adj|s3"}));
}

TEST(BatchIngest, ACallSeenAgainIsMergedAndMarkedAgain) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, lines({call("k1", 10, 100, usage::Agent::Codex)}));
  // The cost is set by hand so that its reset can be seen: a merge that changes the call puts
  // cost_usd back to NULL.
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM dirty; UPDATE calls SET cost_usd = 0.1"));
  auto errored = call("k1", 10, 250, usage::Agent::Codex);
  errored.status = facts::Status::Error;
  // The repeats are merged in line order. 250 with an error changes the stored 100; 200 then
  // brings nothing more and is known, leaving 250 and the error in place.
  EXPECT_EQ(ingest(s, lines({errored, call("k1", 10, 200, usage::Agent::Codex)}, 2)),
            (Ingested{.stored = 1, .known = 1}));
  EXPECT_EQ(s.rows("SELECT output, status, cost_usd FROM calls"), (Rows{"250|error|NULL"}));
  EXPECT_EQ(s.rows("SELECT kind, value FROM dirty"), (Rows{"call|k1"}));
}

// A batch that fails partway must leave no trace, in the counters and the cursor as well as in the
// facts. The trigger lets calls grow to four rows and refuses the next insert.
TEST(BatchIngest, AFailureMidBatchLeavesTheStoreAsItWas) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, lines({call("k0", 10)}), "sp1", 100);
  ASSERT_TRUE(s.db.set_meta("derived_dirty", "0"));
  ASSERT_TRUE(s.db.set_meta("rolled_up_through", "5"));
  ASSERT_TRUE(s.db.connection().exec(
      "CREATE TRIGGER refuse_fifth BEFORE INSERT ON calls WHEN (SELECT count(*) FROM calls) >= 4 "
      "BEGIN SELECT RAISE(ABORT, 'the fifth call is refused'); END"));
  // The snapshot includes hosts and meta, so a pull time of 900, a moved cursor or a late count
  // left behind would show as a difference.
  auto before = [&] {
    return std::vector<Rows>{s.rows("SELECT key, output FROM calls ORDER BY key"),
                             s.rows("SELECT * FROM facts ORDER BY key"),
                             s.rows("SELECT kind, value FROM dirty ORDER BY 1, 2"),
                             s.rows("SELECT * FROM hosts"), s.rows("SELECT key, value FROM meta ORDER BY key")};
  };
  auto was = before();
  // A peer, then calls: merged into k0, three new ones, a late one, and
  // the fifth insert into calls (k4) fails.
  auto batch = lines({testing::peer("w:c:1", 10), call("k0", 10, 99), call("k1", 10), call("k2", 10), call("k3", 10),
                      call("late", 1), call("k4", 10), call("k5", 10)},
                     2);
  auto r = s.db.ingest_deferred("h1", "sp1", batch, 900);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "usage statistics database: the fifth call is refused");
  EXPECT_EQ(before(), was);
  // An open transaction left on the connection would make the next ingest fail to begin its own.
  EXPECT_FALSE(s.db.connection().in_transaction());
  // Offered again once the cause is gone, the batch is taken whole.
  ASSERT_TRUE(s.db.connection().exec("DROP TRIGGER refuse_fifth"));
  // The cursor did not move, so the eight lines are still new: the peer, the changed k0 and k1 to
  // k5 are stored, and the call at 1 is late.
  EXPECT_EQ(ingest(s, batch, "sp1", 900), (Ingested{.stored = 7, .late = 1}));
}

TEST(BatchIngest, TheLateCountStopsAtItsLargest) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ASSERT_TRUE(s.db.set_meta("rolled_up_through", "100"));
  // One below the largest int64_t. A single late call would just reach the limit, so it takes two
  // to overflow the sum.
  ASSERT_TRUE(s.db.set_meta("late_calls", "9223372036854775806"));
  EXPECT_EQ(ingest(s, lines({call("k1", 1), call("k2", 2)})), (Ingested{.late = 2}));
  EXPECT_EQ(*s.db.meta("late_calls"), "9223372036854775807");
}

// The first note creates the row, so the cursor goes from absent to an empty spool at 0. The
// second gives neither name nor hub and both stay, but logs_off has no "not given" and turns to 0.
TEST(HostCursors, NoteHostKeepsWhatIsNotGivenAndNeverTheCursor) {
  TempStore s;
  EXPECT_EQ(*s.db.host_cursor("h1"), std::nullopt);
  ASSERT_TRUE(s.db.note_host("h1", "laptop", true, "local"));
  EXPECT_EQ(s.rows("SELECT spool_id, last_seq, last_pull_ms, name, logs_off, hub FROM hosts"),
            (Rows{"|0|NULL|laptop|1|local"}));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"", 0}));
  ingest(s, {}, "sp1", 100);
  ASSERT_TRUE(s.db.note_host("h1", std::nullopt, false, std::nullopt));
  EXPECT_EQ(s.rows("SELECT spool_id, last_seq, last_pull_ms, name, logs_off, hub FROM hosts"),
            (Rows{"sp1|0|100|laptop|0|local"}));
  // A negative number is put in by hand, as ingest does not write one; it must read as 0.
  ASSERT_TRUE(s.db.connection().exec("UPDATE hosts SET last_seq = -4"));
  EXPECT_EQ(*s.db.host_cursor("h1"), (HostCursor{"sp1", 0}));
}

// The pull time decides, not the order in which hosts were noted: at 300 against 200 "old" wins,
// and once "new" is pulled at 400 it takes over. "other" sits on a different hub and must not be
// considered.
TEST(HostCursors, AHubLeadsToTheHostPulledLast) {
  TempStore s;
  EXPECT_EQ(*s.db.host_of_hub("ssh:box"), std::nullopt);
  ASSERT_TRUE(s.db.note_host("old", std::nullopt, false, "ssh:box"));
  EXPECT_EQ(*s.db.host_of_hub("ssh:box"), "old");  // never pulled counts as 0
  ingest(s, {}, "sp1", 300, "old");
  ingest(s, {}, "sp1", 200, "new");
  ASSERT_TRUE(s.db.note_host("new", std::nullopt, false, "ssh:box"));
  ASSERT_TRUE(s.db.note_host("other", std::nullopt, false, "local"));
  EXPECT_EQ(*s.db.host_of_hub("ssh:box"), "old");
  ingest(s, {}, "sp1", 400, "new");
  EXPECT_EQ(*s.db.host_of_hub("ssh:box"), "new");
}

// The key is built from the host and the range, here gap:h1:5:9, so the second call finds it and
// returns false. Unlike an ingest, this leaves derived_dirty unset and creates no host row.
TEST(HostCursors, AGapIsRecordedOnceAndMarksNothing) {
  TempStore s;
  auto g = testing::gap("h1", 5, 9);
  g.reason = facts::GapReason::OlderHost;
  EXPECT_TRUE(*s.db.record_gap("h1", g));
  EXPECT_FALSE(*s.db.record_gap("h1", g));
  EXPECT_EQ(s.rows("SELECT key, host_id FROM facts"), (Rows{"gap:h1:5:9|h1"}));
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty"), "0");
  EXPECT_EQ(*s.db.meta("derived_dirty"), std::nullopt);
  EXPECT_EQ(s.value("SELECT count(*) FROM hosts"), "0");
}

}  // namespace
}  // namespace usage_db

namespace usage_db {
namespace {

// Calls k0..k<n-1> at 10 ms apart, output 10 + i.
std::vector<facts::Fact> numbered_calls(int from, int to, uint64_t extra_output = 0) {
  // The range is half open. k7, for example, is at 70 with output 17, from Codex in session s1.
  // Alternating agents and three sessions give the calls differing marks.
  std::vector<facts::Fact> out;
  for (int i = from; i < to; ++i)
    out.push_back(call(fmt::format("k{}", i), 10 * i, 10 + static_cast<uint64_t>(i) + extra_output,
                       i % 2 == 0 ? usage::Agent::ClaudeCode : usage::Agent::Codex, fmt::format("s{}", i % 3)));
  return out;
}

// The id is left out of the columns, so two stores compare equal even when their rows were
// numbered differently.
Rows stored_calls(TempStore& s) {
  return s.rows(
      "SELECT key, host_id, agent, session, at_ms, day, kind, status, input, output, duration_ms, fact, cost_usd "
      "FROM calls ORDER BY key");
}

// Calls go in many to a statement; what a batch stores, counts and marks is
// still what its lines give one at a time, whether a call is new, stored
// already, or repeated in the batch.
TEST(BatchIngest, ABatchOfManyCallsStoresWhatItsLinesWouldOneAtATime) {
  // k0 to k39 are stored beforehand and the batch brings k20 to k89, so index i of the batch is
  // call k(20 + i).
  std::vector<facts::Fact> seed = numbered_calls(0, 40);
  std::vector<facts::Fact> batch = numbered_calls(20, 90);  // 20..39 stored already
  // Stored ones arriving with more: every third with more output, one
  // with an error; new ones repeated later in the batch with more output,
  // a duration and an abort.
  for (int i = 0; i < 20; i += 3) std::get<facts::Call>(batch[static_cast<size_t>(i)]).counts.output += 100;
  // This is k25, which the loop above passes over. Seven calls with more output and this one make
  // eight stored calls that change.
  std::get<facts::Call>(batch[5]).status = facts::Status::Error;
  for (int i : {85, 41, 60, 40}) {  // k85 twice in one chunk
    facts::Call again = std::get<facts::Call>(batch[static_cast<size_t>(i - 20)]);
    again.counts.output += 7;
    again.duration_ms = 900;
    again.status = facts::Status::Aborted;
    batch.push_back(again);
  }
  batch.push_back(batch[30]);  // k50 once more, unchanged
  ASSERT_EQ(batch.size(), 75u);  // chunks of 32, 32, 8, 2 and 1

  TempStore whole;
  TempStore one_by_one;
  Ingested by_line;
  for (TempStore* s : {&whole, &one_by_one}) {
    ASSERT_TRUE(s->db.enable(0));
    ingest(*s, lines(seed));
    // A cost on the seeded rows lets stored_calls show which of them were reset by a change and
    // which were left alone.
    ASSERT_TRUE(s->db.connection().exec("DELETE FROM dirty; UPDATE calls SET cost_usd = 0.5"));
  }
  // The seed took the numbers 1 to 40, so the batch starts at 41 and its 75 lines end at 115, the
  // cursor checked below.
  const Ingested together = ingest(whole, lines(batch, 41));
  uint64_t seq = 41;
  for (const facts::Fact& fact : batch) {
    const Ingested one = ingest(one_by_one, lines({fact}, seq++));
    by_line.stored += one.stored;
    by_line.known += one.known;
  }
  EXPECT_EQ(together, by_line);
  // Stored are the 50 new calls, the 8 changed ones and the 4 repeats with more output. Known are
  // the other 12 of k20 to k39 and the unchanged k50.
  EXPECT_EQ(together, (Ingested{.stored = 62, .known = 13}));
  EXPECT_EQ(stored_calls(whole), stored_calls(one_by_one));
  EXPECT_EQ(whole.marks(), one_by_one.marks());
  // k41 starts with output 51 and its repeat adds 7.
  EXPECT_EQ(whole.value("SELECT output || ' ' || status || ' ' || duration_ms FROM calls WHERE key = 'k41'"),
            "58 aborted 900");
  EXPECT_EQ(whole.value("SELECT count(*) FROM calls"), "90");
  EXPECT_EQ(*whole.db.host_cursor("h1"), (HostCursor{"sp1", 115}));
}

// The same facts again, from a spool that starts over: nothing is added,
// changed or marked.
TEST(BatchIngest, TheSameCallsAgainAddNothing) {
  // A hundred calls reach the store in several statements, and the repeat must be found unchanged
  // in each of them. The new spool name resets the start to 0, so that the cursor does not answer
  // for the keys.
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  const std::vector<Line> batch = lines(numbered_calls(0, 100));
  ASSERT_EQ(ingest(s, batch), (Ingested{.stored = 100}));
  ASSERT_TRUE(s.db.connection().exec("DELETE FROM dirty"));
  const Rows before = stored_calls(s);
  EXPECT_EQ(ingest(s, batch, "sp2", 600), (Ingested{.known = 100}));
  EXPECT_EQ(stored_calls(s), before);
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty"), "0");
}

}  // namespace
}  // namespace usage_db

namespace usage_db {
namespace {

// Once the calls' ids reach the largest there is, SQLite picks new ones at
// random: which calls were new is then told a row at a time.
TEST(BatchIngest, CallsCountAsBeforeOnceTheIdsReachTheirEnd) {
  TempStore s;
  ASSERT_TRUE(s.db.enable(0));
  ingest(s, lines(numbered_calls(0, 1)));
  // Only seven ids are left above this one, too few for the 39 new calls of the next batch.
  ASSERT_TRUE(s.db.connection().exec("UPDATE calls SET id = 9223372036854775800"));
  std::vector<facts::Fact> batch = numbered_calls(0, 40);  // k0 stored already
  std::get<facts::Call>(batch[0]).counts.output += 5;
  // k0 changes through its larger output and k1 to k39 are new, which makes 40. Offered again
  // under higher numbers, the 39 must be recognised by their keys although their ids follow no
  // order.
  EXPECT_EQ(ingest(s, lines(batch, 2)), (Ingested{.stored = 40}));
  EXPECT_EQ(ingest(s, lines(numbered_calls(1, 40), 42)), (Ingested{.known = 39}));
  EXPECT_EQ(s.value("SELECT count(*) || ' ' || count(DISTINCT id) FROM calls"), "40 40");
  EXPECT_EQ(s.value("SELECT output FROM calls WHERE key = 'k0'"), "15");
  EXPECT_EQ(s.value("SELECT count(*) FROM dirty WHERE kind = 'call'"), "40");
}

}  // namespace
}  // namespace usage_db

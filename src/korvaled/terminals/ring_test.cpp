/*
 * Checks the record ring's numbering, eviction, replay and byte accounting, and how its budget is
 * read from text. The tests push events into a fresh ring, then compare its counters or the
 * records returned by replay_from with numbers worked out by hand. Those sums rest on one rule: an
 * output record costs 64 plus its bytes, and other events cost a flat kEventCost. Tests with a
 * case table build the ring, or one ring per case, and name the failing case through SCOPED_TRACE.
 */
#include "korvaled/terminals/ring.h"

#include <gtest/gtest.h>

#include <string>

namespace korvaled::terminals::ring {
namespace {

namespace terminal = host_wire::terminal;

TerminalEvent output(size_t n, std::uint8_t fill = 'x') { return terminal::event::Output{host_wire::Bytes(n, fill)}; }

TerminalEvent output_text(std::string_view text) { return terminal::event::Output{host_wire::Bytes(text)}; }

// Reduces a replay to its sequence numbers, so that one comparison covers count, order and holes.
std::vector<std::uint64_t> sequences(const Replay& replay) {
  std::vector<std::uint64_t> out;
  for (const auto& r : replay.records) out.push_back(r.sequence);
  return out;
}

TEST(RecordRing, NumbersFromOneAndReplaysNothingWhenEmpty) {
  RecordRing ring(kMinBudget);
  const auto empty = ring.replay_from(std::nullopt, 7);
  EXPECT_TRUE(empty.records.empty());
  EXPECT_FALSE(empty.gap);
  EXPECT_EQ(ring.last_sequence(), 0u);
  // With nothing stored, the earliest retained number is that of the next record, one above
  // last_sequence().
  EXPECT_EQ(ring.earliest_retained(), 1u);

  const auto first = ring.push(output_text("hi"));
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(first.event, output_text("hi"));
  EXPECT_EQ(ring.push(terminal::event::Bell{}).sequence, 2u);
  EXPECT_EQ(ring.last_sequence(), 2u);
}

TEST(RecordRing, EvictsOldestWholeRecordsWithinTheBudget) {
  RecordRing ring(65536);
  // The fill byte is i modulo 256 and the sequence is i + 1, so the loop below can work out a
  // record's content from its sequence alone.
  for (int i = 0; i < 1000; ++i) ring.push(output(100, static_cast<std::uint8_t>(i)));
  // 65536 / 164 leaves room for 399 whole records (65436); a 400th would need 65600. The oldest of
  // 1000 is then 1000 - 399 + 1 = 602.
  EXPECT_EQ(ring.len(), 399u);
  EXPECT_EQ(ring.used(), 399u * 164u);
  EXPECT_EQ(ring.earliest_retained(), 602u);
  EXPECT_LE(ring.byte_capacity(), ring.budget());
  const auto replay = ring.replay_from(std::nullopt, 1);
  ASSERT_EQ(replay.records.size(), 399u);
  // The bytes of each record survive the wrap-around of the byte ring.
  for (const auto& record : replay.records) {
    EXPECT_EQ(record.event, output(100, static_cast<std::uint8_t>(record.sequence - 1)));
  }
}

TEST(RecordRing, ARecordLargerThanTheBudgetIsKeptAloneUntilTheNextPush) {
  RecordRing ring(65536);
  ring.push(output(10));
  ring.push(output(100000));
  EXPECT_EQ(ring.len(), 1u);
  // 100000 + 64 is above the budget of 65536, yet the newest record is kept. The bell then evicts
  // it, and numbering goes on at 3.
  EXPECT_EQ(ring.used(), 100064u);
  ring.push(terminal::event::Bell{});
  EXPECT_EQ(ring.len(), 1u);
  EXPECT_EQ(ring.used(), kEventCost);
  EXPECT_EQ(ring.earliest_retained(), 3u);
}

TEST(RecordRing, ReplayAfterACursor) {
  RecordRing ring(65536);
  for (int i = 0; i < 1000; ++i) ring.push(output(100));  // retains 602..1000
  const std::uint64_t epoch = 42;
  struct Case {
    const char* name;
    std::optional<TerminalCursor> cursor;
    std::optional<terminal::event::Gap> gap;
    size_t count;
    std::uint64_t first;
  };
  // A cursor names the last record seen, so 601 continues at 602 without a gap, while 600 still
  // needs the evicted 601 and gets one. A cursor at or past the newest yields nothing; UINT64_MAX
  // checks that adding one to it does not wrap round to the start. A cursor from another epoch is
  // not comparable, so the whole ring is replayed and the gap's flag is true.
  const Case cases[] = {
      {"no cursor after eviction", std::nullopt, terminal::event::Gap{602, false}, 399, 602},
      {"just before the oldest", TerminalCursor{epoch, 601}, std::nullopt, 399, 602},
      {"one more missing", TerminalCursor{epoch, 600}, terminal::event::Gap{602, false}, 399, 602},
      {"two records back", TerminalCursor{epoch, 998}, std::nullopt, 2, 999},
      {"at the newest", TerminalCursor{epoch, 1000}, std::nullopt, 0, 0},
      {"beyond the newest", TerminalCursor{epoch, 5000}, std::nullopt, 0, 0},
      {"highest sequence", TerminalCursor{epoch, UINT64_MAX}, std::nullopt, 0, 0},
      {"another epoch", TerminalCursor{epoch - 1, 999}, terminal::event::Gap{602, true}, 399, 602},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replay = ring.replay_from(c.cursor, epoch);
    if (c.gap) {
      ASSERT_TRUE(replay.gap);
      EXPECT_EQ(*replay.gap, TerminalEvent(*c.gap));
    } else {
      EXPECT_FALSE(replay.gap);
    }
    ASSERT_EQ(replay.records.size(), c.count);
    // An empty replay has no front or back to look at.
    if (c.count > 0) {
      EXPECT_EQ(replay.records.front().sequence, c.first);
      EXPECT_EQ(replay.records.back().sequence, 1000u);
    }
  }
}

TEST(RecordRing, ALimitedReplayCopiesOnlyItsFirstRecords) {
  // Records 1..10 of 100 bytes each, a bell (11), then 1..3 of 100,000.
  RecordRing ring(kMaxBudget);
  for (int i = 0; i < 10; ++i) ring.push(output(100));
  ring.push(terminal::event::Bell{});
  for (int i = 0; i < 3; ++i) ring.push(output(100000));
  struct Case {
    const char* name;
    std::uint64_t after;
    ReplayLimit limit;
    std::vector<std::uint64_t> sequences;
  };
  // The limit is a record count, then a byte count. With 350 bytes, records 1 to 3 make 300 and a
  // fourth would make 400. After 8, records 9 and 10 fill 200 exactly and the bell still fits at
  // no cost. Record 12 exceeds 1000 on its own but is returned, since otherwise a reader could
  // never get past it.
  const Case cases[] = {
      {"by count", 0, {3, 1 << 20}, {1, 2, 3}},
      {"by bytes, whole records only", 0, {64, 350}, {1, 2, 3}},
      {"an event costs no bytes", 8, {64, 200}, {9, 10, 11}},
      {"a first record above the bytes comes alone", 11, {64, 1000}, {12}},
      {"fewer left than the limit", 12, {64, 1 << 20}, {13, 14}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replay = ring.replay_from(TerminalCursor{1, c.after}, 1, c.limit);
    EXPECT_FALSE(replay.gap);
    EXPECT_EQ(sequences(replay), c.sequences);
  }
}

TEST(RecordRing, OtherEventsReplayAsIdenticalCopies) {
  RecordRing ring(kMinBudget);
  // The empty output is in the list because it must still take a number and come back as a record
  // of its own.
  const TerminalEvent events[] = {
      output_text("a"),
      terminal::event::Bell{},
      terminal::event::Resized{120, 40},
      output_text(""),
      terminal::event::Exited{terminal::TerminalStatus{terminal::status::Failed{1}}},
  };
  for (const auto& e : events) ring.push(e);
  const auto replay = ring.replay_from(std::nullopt, 1);
  EXPECT_EQ(sequences(replay), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  for (size_t i = 0; i < std::size(events); ++i) EXPECT_EQ(replay.records[i].event, events[i]);
}

TEST(RecordRing, ReplayNamesTheSizeItsFirstRecordWasWrittenAt) {
  // A 40x10 terminal: output (1), widened to 60 (2), output (3), narrowed
  // to 30 (4), output (5). Output records cost 64 + 100 = 164; events 80.
  const TerminalEvent stream[] = {
      output(100), terminal::event::Resized{60, 10}, output(100), terminal::event::Resized{30, 8}, output(100),
  };
  struct Case {
    const char* name;
    size_t budget;  // small ones evict the oldest records
    std::optional<std::uint64_t> after;
    std::uint64_t first;  // first replayed sequence, 0 for none
    TerminalSize start;
  };
  // The start size is the one in force before the first replayed record, so a replay that begins
  // with the widening itself still starts at 40x10. With 420, adding record 2 to the 408 would
  // make 488, so it goes, but its size must be remembered. With 200, record 4 would make 244.
  const Case cases[] = {
      {"everything kept", kMinBudget, std::nullopt, 1, {40, 10}},
      {"after the first output", kMinBudget, 1, 2, {40, 10}},
      {"after the widening", kMinBudget, 2, 3, {60, 10}},
      {"after the narrowing", kMinBudget, 4, 5, {30, 8}},
      {"nothing after the newest", kMinBudget, 5, 0, {30, 8}},
      // A budget of 420 keeps 3..5 (408), one of 200 keeps 5 alone.
      {"the widening evicted", 420, std::nullopt, 3, {60, 10}},
      {"both size changes evicted", 200, std::nullopt, 5, {30, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordRing ring(c.budget, TerminalSize{40, 10});
    for (const auto& event : stream) ring.push(event);
    std::optional<TerminalCursor> cursor;
    if (c.after) cursor = TerminalCursor{1, *c.after};
    const auto replay = ring.replay_from(cursor, 1);
    EXPECT_EQ(replay.records.empty() ? 0 : replay.records.front().sequence, c.first);
    EXPECT_EQ(replay.start_size, c.start);
  }
}

TEST(RecordRing, StaysWithinItsBudgetUnderMixedLoad) {
  RecordRing ring(kMinBudget);
  // The largest entry costs 65536 - 64 + 64 = 65536, exactly the lowest budget that the RingBytes
  // cases expect, so it fills such a ring without exceeding it.
  size_t sizes[] = {1, 4096, 65536 - 64, 100, 3000, 0, 17};
  for (int i = 0; i < 5000; ++i) {
    if (i % 7 == 3) {
      ring.push(terminal::event::Bell{});
    } else {
      ring.push(output(sizes[i % std::size(sizes)]));
    }
    ASSERT_LE(ring.used(), ring.budget());
    ASSERT_LE(ring.byte_capacity(), ring.budget());
    // The stored bytes stay below the accounted use because the latter also includes the fixed
    // cost per record.
    ASSERT_LE(ring.byte_len(), ring.used());
  }
}

TEST(RingBytes, ReadsAPlainNumberOfBytesClamped) {
  struct Case {
    const char* value;
    size_t budget;
  };
  // Text that is not a plain number gives the default 4194304, as does one past 64 bits; the
  // largest 64-bit value still parses and is clamped to 67108864. Small numbers rise to 65536. The
  // literal before 70000 is split because a hex escape would otherwise swallow the digits that
  // follow it.
  const Case cases[] = {
      {nullptr, 4194304},
      {"", 4194304},
      {"4M", 4194304},
      {"-1", 4194304},
      {"1.5", 4194304},
      {"+", 4194304},
      {"-", 4194304},
      {"1 000", 4194304},
      {"1_000", 4194304},
      {"18446744073709551616", 4194304},
      {"18446744073709551615", 67108864},
      {"0", 65536},
      {"100", 65536},
      {" 65535 ", 65536},
      {"+70000", 70000},
      {" 8388608\t", 8388608},
      {"+8388608", 8388608},
      {"1000000000", 67108864},
      {"\xE2\x80\x83"
       "70000",
       70000},
      {"\xFF", 4194304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(ring_bytes_from(c.value), c.budget);
  }
}

}  // namespace
}  // namespace korvaled::terminals::ring

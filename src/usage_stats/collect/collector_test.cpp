/*
 * Runs a collector against real files in a temporary folder and checks both its in-memory state
 * and what it leaves on disk. Host holds the folder, the clock, the limits and the collector, and
 * its helpers make each request under the consumer's own id, so a test needs to call the collector
 * directly only for a foreign id or an unusual argument. The usual order is to switch a consumer
 * on, record facts, pull them by sequence number, acknowledge them and switch off. Time moves only
 * when a test changes h.now, so period, expiry and age boundaries can be hit to the millisecond.
 * Changed limits and hand-written state files take effect only after reopen().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_stats/collect/collector.h"
#include "usage_stats/spool/line.h"

namespace usage_stats::collect {
namespace {

namespace fs = std::filesystem;
namespace wire = host_wire::usage;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kT0 = 1'700'000'000'000;

// The time given here is the fact's own, which decides whether a period covers it; it is separate
// from the now passed to record().
facts::Fact closed(int64_t at_ms) { return facts::PeerClosed{"p", at_ms, std::nullopt}; }

// A collector in a temp folder whose time the test moves by hand.
struct Host {
  // Declaration order matters: c is initialised from dir and limits, so both must stand above it.
  // Destruction runs the other way, so the collector goes before its folder.
  test_support::TempDir dir;
  int64_t now = kT0;
  CollectorLimits limits;
  Collector c = Collector::open(dir / "usage-stats", "box", limits, false);

  // Anything that was only in memory is gone after this; the new collector knows what the folder
  // holds and takes the limits as they are now.
  void reopen() { c = Collector::open(dir / "usage-stats", "box", limits, false); }
  // ASSERT_TRUE returns from this helper only, so a failed request marks the test as failed but
  // the test goes on.
  void on(const std::string& id, std::optional<int64_t> since = std::nullopt) {
    ASSERT_TRUE(c.config(wire::Config{id, true, since, std::nullopt}, id, now));
  }
  void off(const std::string& id, std::optional<int64_t> until = std::nullopt) {
    ASSERT_TRUE(c.config(wire::Config{id, false, std::nullopt, until}, id, now));
  }
  // ASSERT macros need a void function, so a failure is noted with EXPECT and turned into 0, which
  // the caller's own count check then sees.
  size_t record(std::vector<facts::Fact> facts) {
    auto n = c.record(facts, now);
    EXPECT_TRUE(n) << n.error().text();
    return n.value_or(0);
  }
  // Without a spool id and with after at 0, this reads from the start of what the spool still
  // holds for the consumer.
  wire::Batch pull(const std::string& id, std::optional<std::string> spool_id = std::nullopt, uint64_t after = 0,
                   uint32_t max_bytes = 524'288) {
    auto b = c.pull(wire::Pull{id, std::move(spool_id), after, max_bytes}, id, now);
    EXPECT_TRUE(b) << b.error().text();
    return b.value_or(wire::Batch{});
  }
  // Needs an existing spool, because the request names the current spool's id; call it only after
  // a record() that kept something.
  void ack(const std::string& id, uint64_t seq) {
    ASSERT_TRUE(c.ack(wire::Ack{id, c.spool()->spool_id(), seq}, id, now));
  }
  fs::path path(const std::string& name) const { return dir / "usage-stats" / name; }
};

std::vector<uint64_t> seqs(const wire::Batch& b) {
  std::vector<uint64_t> out;
  for (const auto& f : b.facts) out.push_back(f.seq);
  return out;
}

TEST(ConsumersFile, WrittenPrettyAndReadWithItsDefaults) {
  Consumers doc;
  Consumer c;
  c.enabled = true;
  // One closed and one open period: the open one is written with no until_ms key at all, while the
  // consumer's own empty optionals are written as null.
  c.periods = {{-5, 10}, {20, std::nullopt}};
  c.last_seen_ms = 7;
  doc.consumers["d1"] = c;
  EXPECT_EQ(encode_consumers(doc),
            "{\n  \"consumers\": {\n    \"d1\": {\n      \"enabled\": true,\n      \"periods\": [\n        {\n"
            "          \"since_ms\": -5,\n          \"until_ms\": 10\n        },\n        {\n"
            "          \"since_ms\": 20\n        }\n      ],\n      \"spool_id\": null,\n      \"acked_seq\": 0,\n"
            "      \"from_seq\": 0,\n      \"hold_to_seq\": null,\n      \"last_seen_ms\": 7,\n"
            "      \"expired_ms\": null\n    }\n  },\n  \"tombstones\": {},\n  \"collecting_since_ms\": null\n}");
  EXPECT_EQ(decode_consumers(encode_consumers(doc)).value(), doc);

  // Reading is more lenient than writing: until_ms may be null, the unknown key "future" is passed
  // over, and left-out members take their defaults.
  auto sparse = decode_consumers(R"({"consumers":{"d":{"enabled":false,"periods":[{"since_ms":1,"until_ms":null}],)"
                                 R"("last_seen_ms":3,"future":1}}})");
  ASSERT_TRUE(sparse) << sparse.error().text();
  const Consumer& d = sparse->consumers.at("d");
  EXPECT_EQ(d.acked_seq, 0u);
  EXPECT_FALSE(d.spool_id || d.hold_to_seq || d.expired_ms || d.periods[0].until_ms);
  EXPECT_TRUE(sparse->tombstones.empty());
  EXPECT_FALSE(sparse->collecting_since_ms);

  // Refused in turn: no consumers member, a consumer without last_seen_ms, a repeated key, text
  // after the document, and a number where a bool belongs.
  for (const std::string bad : {R"({"tombstones":{}})", R"({"consumers":{"d":{"enabled":true,"periods":[]}}})",
                                R"({"consumers":{},"consumers":{}})", R"({"consumers":{}} x)",
                                R"({"consumers":{"d":{"enabled":1,"periods":[],"last_seen_ms":1}}})"}) {
    EXPECT_FALSE(decode_consumers(bad)) << bad;
  }
}

TEST(Collector, UnreadableConsumersFileOpensEmptyAndStaysUntilSaved) {
  Host h;
  // Valid JSON, but the consumer lacks periods and last_seen_ms, so the whole file counts as
  // unreadable, not just this entry.
  test_support::write_file(h.path("consumers.json"), R"({"consumers":{"d":{"enabled":true}}})");
  // A host_id file of nothing but whitespace counts as having no id; one is made and written when
  // a consumer is switched on.
  test_support::write_file(h.path("host_id"), "  \n");
  h.reopen();
  EXPECT_TRUE(h.c.state().consumers.empty());
  EXPECT_FALSE(h.c.host_id());
  EXPECT_EQ(test_support::read_text(h.path("consumers.json")), R"({"consumers":{"d":{"enabled":true}}})");
  h.on("d");
  ASSERT_TRUE(h.c.host_id());
  EXPECT_EQ(test_support::read_text(h.path("host_id")), *h.c.host_id());
  EXPECT_EQ(h.c.host_id()->size(), 36u);

  // Surrounding whitespace is dropped, but the id is otherwise taken as found, whatever its
  // length.
  test_support::write_file(h.path("host_id"), "abc\n");
  h.reopen();
  EXPECT_EQ(h.c.host_id(), "abc");
  EXPECT_TRUE(h.c.state().consumers.at("d").enabled);
}

TEST(Collector, SwitchingOnAndOff) {
  Host h;
  test_support::write_file(h.path("cursors.json"), "{\"since_ms\":1}\n{}");
  // The period reaches an hour back, yet collecting_since_ms becomes now: it marks when collection
  // began, not the earliest time wanted.
  auto first = h.c.config(wire::Config{"a", true, kT0 - kHour, std::nullopt}, "a", h.now);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->collection_started && first->newly_enabled);
  EXPECT_EQ(h.c.state().collecting_since_ms, kT0);
  EXPECT_FALSE(fs::exists(h.path("cursors.json")));

  // Put back to show that only the start of collection deletes the scanner's cursors; a second
  // consumer joining leaves the file and the start time alone.
  test_support::write_file(h.path("cursors.json"), "{\"since_ms\":1}\n{}");
  h.now += 5;
  auto second = h.c.config(wire::Config{"b", true, std::nullopt, std::nullopt}, "b", h.now);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->collection_started);
  EXPECT_TRUE(second->newly_enabled);
  EXPECT_EQ(h.c.state().collecting_since_ms, kT0);
  EXPECT_TRUE(fs::exists(h.path("cursors.json")));

  // Switching on a consumer that is already on keeps its open period instead of adding another.
  auto again = h.c.config(wire::Config{"a", true, std::nullopt, std::nullopt}, "a", h.now);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->newly_enabled);
  EXPECT_EQ(h.c.state().consumers.at("a").periods.size(), 1u);

  // Switching off an unknown id succeeds without creating an entry for it.
  h.off("nobody");
  EXPECT_EQ(h.c.state().consumers.count("nobody"), 0u);

  h.off("a", kT0 - 2 * kHour);  // before its start: closed at its start
  EXPECT_EQ(h.c.state().consumers.at("a").periods.back(), (Period{kT0 - kHour, kT0 - kHour}));
  EXPECT_FALSE(h.c.state().consumers.at("a").hold_to_seq);  // nothing written yet
}

TEST(Collector, HoldLastsUntilTheLastLineIsAcknowledged) {
  Host h;
  h.on("a");
  // Keeping "b" on means collection stays active, so the spool outlives the release of a's hold.
  h.on("b");
  EXPECT_EQ(h.record({closed(h.now), closed(h.now + 1)}), 2u);
  h.off("a");
  EXPECT_EQ(h.c.state().consumers.at("a").hold_to_seq, 2u);
  h.ack("a", 1);
  EXPECT_EQ(h.c.state().consumers.at("a").hold_to_seq, 2u);
  h.ack("a", 2);
  EXPECT_FALSE(h.c.state().consumers.at("a").hold_to_seq);
  // An ack below one before does not lower it; one for another spool moves only last_seen_ms.
  h.ack("b", 2);
  h.ack("b", 1);
  EXPECT_EQ(h.c.state().consumers.at("b").acked_seq, 2u);
  h.now += 9;
  // Sequence numbers mean something only within one spool, so 100 from another spool must not
  // count as progress here.
  ASSERT_TRUE(h.c.ack(wire::Ack{"b", "other-spool", 100}, "b", h.now));
  EXPECT_EQ(h.c.state().consumers.at("b").acked_seq, 2u);
  EXPECT_EQ(h.c.state().consumers.at("b").last_seen_ms, h.now);
}

// A desktop may act only for its own consumer: another connection's id in
// a request changes nothing.
TEST(Collector, ConsumerOtherThanTheAttachedDesktopIsRefused) {
  Host h;
  h.on("mine");
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  // The snapshot includes last_seen_ms, so the comparison below also proves that a refused request
  // does not count as contact from the consumer.
  const Consumers before = h.c.state();
  const std::string on_disk = test_support::read_text(h.path("consumers.json"));

  auto clear = h.c.clear("mine", "intruder", h.now);
  auto off = h.c.config(wire::Config{"mine", false, std::nullopt, std::nullopt}, "intruder", h.now);
  auto ack = h.c.ack(wire::Ack{"mine", h.c.spool()->spool_id(), 1}, "intruder", h.now);
  auto pull = h.c.pull(wire::Pull{"mine", std::nullopt, 0, 4096}, "intruder", h.now);
  for (const sys::Error& e : {clear.error(), off.error(), ack.error(), pull.error()}) {
    EXPECT_EQ(e.code(), EACCES);
    EXPECT_NE(e.text().find("\"mine\""), std::string::npos) << e.text();
  }
  EXPECT_EQ(h.c.state(), before);
  EXPECT_EQ(test_support::read_text(h.path("consumers.json")), on_disk);
}

TEST(Collector, RecordsOnlyWhatAnOpenPeriodWants) {
  Host h;
  // With nobody switched on the fact is dropped and no spool is created, in memory or on disk.
  EXPECT_EQ(h.record({closed(h.now)}), 0u);
  EXPECT_FALSE(h.c.spool());
  EXPECT_FALSE(fs::exists(h.path("spool")));

  h.on("a", kT0 - kHour);
  // A period includes its first millisecond: the start itself is wanted, one millisecond earlier
  // is not.
  EXPECT_FALSE(h.c.wants(kT0 - kHour - 1));
  EXPECT_TRUE(h.c.wants(kT0 - kHour));
  // Its times lie far before the open period, yet it is kept, because gap facts are spooled
  // whenever some consumer is on.
  const facts::Fact old_gap = facts::Gap{"x", 1, 2, 3, 4, {"a"}, facts::GapReason::SpoolFull};
  EXPECT_EQ(h.record({closed(kT0 - 2 * kHour), closed(kT0 - kHour), old_gap}), 2u);
  ASSERT_TRUE(h.c.spool());
  const Consumer& a = h.c.state().consumers.at("a");
  EXPECT_EQ(a.spool_id, h.c.spool()->spool_id());
  EXPECT_EQ(a.from_seq, 1u);
  EXPECT_EQ(a.acked_seq, 0u);
  const auto batch = h.pull("a");
  EXPECT_EQ(seqs(batch), (std::vector<uint64_t>{1, 2}));
  EXPECT_EQ(batch.facts[0].fact.text, (facts::Envelope{1, closed(kT0 - kHour)}.encode()));

  h.off("a");
  EXPECT_FALSE(h.c.wants(kT0));  // closed periods never want a time
}

TEST(Collector, EvictionBySizeLeavesASpoolFullGapAndAPullReportsEvicted) {
  Host h;
  // Measured rather than written as a number; the later facts have as many digits in their times
  // and sequence numbers, so their lines are equally long.
  const uint64_t line = facts::encode_line(1, facts::Envelope{1, closed(kT0)}).size();
  h.limits = CollectorLimits{3 * line, 7'776'000'000, line};  // one line per segment file
  h.reopen();
  h.on("fast");
  h.on("slow");
  ASSERT_EQ(h.record({closed(kT0)}), 1u);
  ASSERT_EQ(h.record({closed(kT0 + 1)}), 1u);
  // "slow" has acknowledged nothing, so these lines cannot be trimmed and only eviction can remove
  // them.
  h.ack("fast", 2);
  ASSERT_EQ(h.record({closed(kT0 + 2)}), 1u);
  ASSERT_EQ(h.record({closed(kT0 + 3)}), 1u);  // four segments: over the limit, the oldest goes

  const spool::Spool& s = *h.c.spool();
  ASSERT_FALSE(s.segments().empty());
  // Not pinned to 2, since the gap line an eviction writes takes room itself and may push out
  // further segments.
  EXPECT_GT(s.segments().front().first_seq, 1u);
  const auto batch = h.pull("slow");
  ASSERT_TRUE(batch.gap);
  EXPECT_EQ(batch.gap->seq_from, 1u);
  EXPECT_EQ(batch.gap->seq_to, s.segments().front().first_seq - 1);
  EXPECT_EQ(batch.gap->reason, wire::GapReason::Evicted);

  // The first eviction dropped line 1 and named only the consumer that had not acknowledged it.
  bool saw_gap = false;
  for (const auto& f : batch.facts) {
    auto envelope = facts::Envelope::decode(f.fact.text).value();
    if (const auto* gap = std::get_if<facts::Gap>(&envelope.fact)) {
      if (gap->seq_from == 1) {
        saw_gap = true;
        EXPECT_EQ(gap->seq_to, 1u);
        EXPECT_EQ(gap->reason, facts::GapReason::SpoolFull);
        EXPECT_EQ(gap->consumers, (std::vector<std::string>{"slow"}));
        EXPECT_EQ(gap->host, *h.c.host_id());
        EXPECT_EQ(gap->from_ms, kT0);
      }
    }
  }
  EXPECT_TRUE(saw_gap);
}

TEST(Collector, EvictionByAgeKeepsTheOnlySegmentAndTheOneExactlyAtTheLimit) {
  Host h;
  // A size limit of 1 GiB keeps size out of play, age is cut to 1,000 ms, and the one-byte file
  // limit gives each line its own segment.
  h.limits = CollectorLimits{1u << 30, 1000, 1};
  h.reopen();
  h.on("a");
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  h.now += 5000;
  ASSERT_EQ(h.record({}), 0u);
  EXPECT_EQ(h.c.spool()->segments().size(), 1u);  // the only one stays, however old
  ASSERT_EQ(h.record({closed(h.now)}), 1u);       // now two: the old one is 5 s old
  ASSERT_EQ(h.c.spool()->segments().size(), 2u);  // the old one evicted, its gap line beside the new fact
  EXPECT_EQ(h.c.spool()->segments().front().first_seq, 2u);
  // Read from the segment, so the age comes to exactly 1,000 ms in the next record(); eviction
  // needs an age above the limit.
  const int64_t written = h.c.spool()->segments().front().written_ms;
  h.now = written + 1000;
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  EXPECT_EQ(h.c.spool()->segments().front().first_seq, 2u);  // exactly at the age: kept
}

TEST(Collector, PullBudgetsCursorsAndStrangers) {
  Host h;
  h.on("a");
  std::vector<facts::Fact> many;
  for (int k = 0; k < 40; ++k) many.push_back(closed(h.now + k));
  ASSERT_EQ(h.record(many), 40u);

  auto small = h.pull("a", std::nullopt, 0, 0);  // raised to 1,024 bytes
  ASSERT_FALSE(small.facts.empty());
  EXPECT_TRUE(small.more);
  size_t bytes = 0;
  // The last fact is left out of the sum because it may be the one that crosses the budget; those
  // before it must stay under 1,024 bytes.
  for (size_t k = 0; k + 1 < small.facts.size(); ++k) bytes += small.facts[k].fact.text.size();
  EXPECT_LT(bytes, 1024u);
  EXPECT_EQ(small.last_seq, small.facts.back().seq);

  const std::string id = h.c.spool()->spool_id();
  // The cursor is exclusive: after names the last line already read, so the next batch begins one
  // above it.
  auto rest = h.pull("a", id, small.last_seq, 10'000'000);
  EXPECT_EQ(rest.facts.front().seq, small.last_seq + 1);
  EXPECT_EQ(rest.last_seq, 40u);
  EXPECT_FALSE(rest.more);

  // A cursor past the end comes back as 40, the last line written, not as the 1,000 that was sent.
  auto beyond = h.pull("a", id, 1000);
  EXPECT_TRUE(beyond.facts.empty());
  EXPECT_EQ(beyond.last_seq, 40u);
  EXPECT_FALSE(beyond.more);

  auto other_spool = h.pull("a", "earlier-spool", 39);
  EXPECT_EQ(other_spool.facts.front().seq, 1u);

  const std::string before = test_support::read_text(h.path("consumers.json"));
  auto stranger = h.pull("stranger");
  EXPECT_TRUE(stranger.facts.empty());
  EXPECT_FALSE(stranger.gap);
  EXPECT_TRUE(stranger.periods.empty());
  EXPECT_EQ(stranger.last_seq, 40u);  // lines passed over still move the cursor
  // A pull from an unknown consumer neither registers it nor rewrites the file.
  EXPECT_EQ(test_support::read_text(h.path("consumers.json")), before);
}

TEST(Collector, PullWithoutSpool) {
  Host h;
  auto b = h.pull("x");
  // Absent optionals and a false log_reading_disabled are left out of the JSON rather than written
  // as null or false.
  EXPECT_EQ(json::write(b), R"({"facts":[],"last_seq":0,"more":false,"host_name":"box"})");
  EXPECT_FALSE(fs::exists(h.path("consumers.json")));
}

TEST(Collector, ExpiryTombstonesAndComingBack) {
  Host h;
  h.on("a");
  h.on("b");
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  // b stays in touch; a is last seen at kT0.
  h.now = kT0 + kConsumerExpiryMs;
  // An acknowledgement from "b" also runs the expiry check for the others, so "a" can disappear
  // without a request of its own.
  h.ack("b", 1);
  EXPECT_EQ(h.c.state().consumers.count("a"), 1u);  // exactly 30 days: stays
  h.now += 1;
  h.ack("b", 1);
  ASSERT_EQ(h.c.state().consumers.count("a"), 0u);
  // The tombstone carries the moment the 30 days ran out, not the call one millisecond later that
  // noticed it.
  EXPECT_EQ(h.c.state().tombstones.at("a").until_ms, kT0 + kConsumerExpiryMs);

  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  auto ghost = h.pull("a");
  EXPECT_EQ(ghost.expired_ms, kT0 + kConsumerExpiryMs);
  EXPECT_TRUE(ghost.facts.empty());

  h.now += 10;  // facts spooled while it was away are not its
  h.on("a");
  const Consumer& back = h.c.state().consumers.at("a");
  // Coming back moves the time from the tombstone into the consumer, so later pulls can go on
  // reporting it.
  EXPECT_EQ(back.expired_ms, kT0 + kConsumerExpiryMs);
  EXPECT_EQ(h.c.state().tombstones.count("a"), 0u);
  h.ack("b", 2);
  h.on("c");
  // b has read 1 and 2; the spool still holds them, so "a" (expired) gets
  // no gap, and the facts from its new period on.
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  auto again = h.pull("a");
  EXPECT_EQ(seqs(again), (std::vector<uint64_t>{3}));
  EXPECT_EQ(again.expired_ms, kT0 + kConsumerExpiryMs);
}

TEST(Collector, TheLastActiveConsumerGoingTakesSpoolTombstonesAndCursors) {
  Host h;
  h.on("a");
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  ASSERT_TRUE(h.c.save_cursors("{\"version\":1}"));
  h.ack("a", 1);
  h.off("a");  // acknowledged everything: no hold, nobody active
  EXPECT_FALSE(h.c.spool());
  EXPECT_FALSE(fs::exists(h.path("spool")));
  EXPECT_FALSE(fs::exists(h.path("cursors.json")));
  EXPECT_FALSE(h.c.state().collecting_since_ms);
  EXPECT_EQ(h.c.state().consumers.count("a"), 1u);  // still known, inactive
}

TEST(Collector, CursorsHeaderTiesTheDocumentToTheCollectionStart) {
  Host h;
  // Without a collection start there is nothing to tie the document to, so the call succeeds and
  // writes nothing.
  ASSERT_TRUE(h.c.save_cursors("ignored while off"));
  EXPECT_FALSE(fs::exists(h.path("cursors.json")));
  h.on("a");
  ASSERT_TRUE(h.c.save_cursors("{\"version\":1,\"roots\":[]}"));
  EXPECT_EQ(test_support::read_text(h.path("cursors.json")),
            "{\"since_ms\":" + std::to_string(kT0) + "}\n{\"version\":1,\"roots\":[]}");
  EXPECT_EQ(h.c.load_cursors(), "{\"version\":1,\"roots\":[]}");
  h.reopen();
  EXPECT_EQ(h.c.load_cursors(), "{\"version\":1,\"roots\":[]}");

  struct Case {
    std::string header;
    bool loads;
  };
  const std::string t = std::to_string(kT0);
  // An extra key, or a one-element array with trailing spaces, still gives the start time. Refused
  // are text after the value, a start of 5, a repeated key and an array with a second element.
  for (const auto& c : std::vector<Case>{{"{\"since_ms\":" + t + ",\"x\":1}", true},
                                         {"[" + t + "]  ", true},
                                         {"{\"since_ms\":" + t + "} x", false},
                                         {"{\"since_ms\":5}", false},
                                         {"{\"since_ms\":" + t + ",\"since_ms\":" + t + "}", false},
                                         {"[" + t + ",1]", false}}) {
    // DOC is not JSON, yet it loads when the header matches: only the header line is parsed.
    test_support::write_file(h.path("cursors.json"), c.header + "\nDOC");
    EXPECT_EQ(h.c.load_cursors().has_value(), c.loads) << c.header;
  }
  // The start matches, but no newline ends the header, so there is no document to return.
  test_support::write_file(h.path("cursors.json"), "{\"since_ms\":" + t + "}");
  EXPECT_FALSE(h.c.load_cursors());
}

TEST(Collector, LinesLostAtOpenArriveAsAGap) {
  Host h;
  h.limits.max_file_bytes = 1;
  h.reopen();
  h.on("a");
  ASSERT_EQ(h.record({closed(h.now), closed(h.now + 1)}), 2u);
  test_support::write_file(h.path("spool") / spool::segment_name(1), "garbled\n");
  h.reopen();
  // Lines found lost at open wait in memory until a record() spools them as a gap; the returned
  // count covers only the facts passed in.
  ASSERT_EQ(h.record({closed(h.now + 2)}), 1u);
  auto batch = h.pull("a");
  bool reported = false;
  for (const auto& f : batch.facts) {
    auto e = facts::Envelope::decode(f.fact.text).value();
    if (const auto* gap = std::get_if<facts::Gap>(&e.fact)) {
      reported = gap->seq_from == 1 && gap->seq_to == 1 && gap->reason == facts::GapReason::UnreadableLog &&
                 gap->consumers == std::vector<std::string>{"a"};
    }
  }
  EXPECT_TRUE(reported);
}

TEST(Collector, FolderAndFilesArePrivate) {
  Host h;
  // Under this umask, default creation modes would give 0755 and 0644, so the tighter modes
  // checked below have to be set by the code itself.
  test_support::ScopedUmask umask(022);
  h.on("a");
  ASSERT_EQ(h.record({closed(h.now)}), 1u);
  ASSERT_TRUE(h.c.save_cursors("{}"));
  auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type bits and keeps the permissions.
    return st.st_mode & 0777;
  };
  EXPECT_EQ(mode(h.dir / "usage-stats"), 0700u);
  EXPECT_EQ(mode(h.path("spool")), 0700u);
  for (const char* name : {"consumers.json", "host_id", "cursors.json"}) EXPECT_EQ(mode(h.path(name)), 0600u) << name;
}

}  // namespace
}  // namespace usage_stats::collect

namespace usage_stats::collect {
namespace {

TEST(CollectorOpen, UnreadableSpoolIsLeftAbsentWithItsError) {
  test_support::TempDir dir;
  const auto spool_dir = dir / "usage-stats" / "spool";
  // A real spool has to exist first, so that opening it fails on the segment and not for want of a
  // spool.
  ASSERT_TRUE(spool::Spool::create(spool_dir, 1));
  // A segment name that cannot be read as a file.
  std::filesystem::create_directories(spool_dir / spool::segment_name(1));
  // open() returns a usable collector all the same; the failure shows only in the missing spool
  // and its error text.
  Collector c = Collector::open(dir / "usage-stats", "box", CollectorLimits{}, true);
  EXPECT_FALSE(c.spool());
  ASSERT_TRUE(c.spool_error());
  EXPECT_FALSE(c.spool_error()->empty());
  // The next wanted fact makes a new spool; batches carry the flag given at open.
  ASSERT_TRUE(c.config(host_wire::usage::Config{"d", true, std::nullopt, std::nullopt}, "d", 5));
  // The fact's time, 6, falls in the period opened at 5, so it is wanted, and record() creates a
  // spool although the earlier one could not be read.
  ASSERT_EQ(c.record({facts::PeerClosed{"p", 6, std::nullopt}}, 6).value(), 1u);
  auto batch = c.pull(host_wire::usage::Pull{"d", std::nullopt, 0, 4096}, "d", 7).value();
  EXPECT_EQ(batch.facts.size(), 1u);
  EXPECT_TRUE(batch.log_reading_disabled);
}

}  // namespace
}  // namespace usage_stats::collect

/*
 * Drives the worker on the test's own thread, one step at a time, and compares its requests,
 * database rows and public state with expected values. A Rig builds a started worker over a
 * temporary folder and gives it a ScriptedHost; the worker asks that host for batches, and the
 * test reads the requests back from the Script that both sides share. Time stands still until a
 * test moves it, so due times can be compared exactly. Tests call pull_round() or command() to run
 * one part alone, and turn() to run a command followed by the steps that are due. The last test is
 * different: it starts real threads on the real clocks.
 */
#include "korvale-desktop/statistics/worker/worker.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "test_support/test_support.h"
#include "usage_db/testing/store.h"
#include "usage_stats/facts/fact.h"

namespace korvale_desktop::statistics::worker {
namespace {

namespace wire = host_wire::usage;
namespace facts = ::usage_stats::facts;
using usage_db::testing::query;
using usage_db::testing::Rows;
using Answer = std::expected<std::optional<wire::Batch>, SourceError>;

// Wall time in milliseconds at which a Rig begins. Facts are placed a few milliseconds after it,
// so they fall inside the period that start() opens.
constexpr std::int64_t kStart = 1'800'000'000'000;

// A host that answers from a script: each pull takes the next batch; the
// other requests take `other`. Every request is kept, in order.
struct Script {
  // Taken from the front. A SourceError in the queue would make that one pull fail while `other`
  // still answers normally.
  std::deque<Answer> pulls;
  // The default answer, success without a batch, accepts configurations, acknowledgements and
  // clears.
  std::function<Answer(const UsageRequest&)> other = [](const UsageRequest&) { return Answer(std::nullopt); };
  std::vector<UsageRequest> requests;
  bool connected = true;
  // Raising it stands for a new connection: what the worker noted for the old generation no longer
  // counts.
  std::uint64_t generation = 1;
};

// The worker owns this object through a unique_ptr, while the script is shared, so a test can
// still change the answers and read the requests after handing the host over. Generation and
// connection state are read from the script at each call, so a change takes effect at once.
class ScriptedHost final : public Source {
 public:
  ScriptedHost(std::string key, std::shared_ptr<Script> script) : key_(std::move(key)), script_(std::move(script)) {}
  std::string key() const override { return key_; }
  std::uint64_t generation() const override { return script_->generation; }
  bool connected() const override { return script_->connected; }
  Answer call(UsageRequest request) override {
    // Recorded before the answer is chosen, so requests that end in an error are counted too.
    script_->requests.push_back(request);
    if (std::holds_alternative<wire::Pull>(request)) {
      // A used-up script answers with an empty batch, not an error. The round then ends well,
      // which the tests that pull again after their last batch depend on.
      if (script_->pulls.empty()) return wire::Batch{.spool_id = "sp1"};
      Answer next = std::move(script_->pulls.front());
      script_->pulls.pop_front();
      return next;
    }
    return script_->other(request);
  }

 private:
  std::string key_;
  std::shared_ptr<Script> script_;
};

std::string line_of(facts::Fact fact) { return facts::Envelope{1, std::move(fact)}.encode(); }

// Numbers the texts upwards from first_seq and sets last_seq to the last number given: three texts
// from 1 get 1, 2, 3 and last_seq 3. With no texts last_seq is first_seq - 1, so a test that needs
// another value sets it afterwards.
wire::Batch batch_of(std::vector<std::string> texts, std::uint64_t first_seq, bool more = false) {
  wire::Batch batch;
  batch.spool_id = "sp1";
  batch.host_id = "host-1";
  batch.host_name = "builder";
  // The text goes in unchecked, which lets a test send lines that are not valid facts.
  for (auto& text : texts) batch.facts.push_back(wire::FactLine{first_seq++, json::Raw{std::move(text)}});
  batch.last_seq = first_seq - 1;
  batch.more = more;
  return batch;
}

// Picks out the requests of one kind, in the order they were made; how they were mixed with other
// kinds is lost. The results are copies, so they stay valid after script.requests is cleared.
template <typename T>
std::vector<T> requests_of(const Script& script) {
  std::vector<T> out;
  for (const auto& r : script.requests) {
    if (const auto* typed = std::get_if<T>(&r)) out.push_back(*typed);
  }
  return out;
}

// A worker over a temporary state folder with clocks the test moves.
struct Rig {
  // The two clocks capture `this`, so a Rig must stay where it was built. Enabled, it leaves the
  // store open with a period starting at kStart. Disabled, no store is made, and rows() must not
  // be called until something opens one.
  explicit Rig(bool enabled = true) {
    WorkerArgs args;
    args.state_dir = dir.path();
    args.consumer_id = "desktop-test";
    args.settings.enabled = enabled;
    args.days = usage_db::testing::test_day;
    args.clock = [this] { return wall; };
    args.mono = [this] { return mono; };
    worker.emplace(std::move(args));
    worker->start();
  }
  // Replaces the worker's sources directly instead of sending cmd::Sources, so no pull becomes due
  // by it and the test decides when a round runs. The key is what the worker files its waits and
  // told state under.
  std::shared_ptr<Script> host(std::string key = "local") {
    auto script = std::make_shared<Script>();
    std::vector<std::unique_ptr<Source>> list;
    list.push_back(std::make_unique<ScriptedHost>(std::move(key), script));
    worker->sources = std::move(list);
    return script;
  }
  // Moves both clocks together: the steady one, which decides when steps are due, and the wall
  // clock, which stamps periods and gaps. Five seconds add 5000 to `wall`.
  void wait(std::chrono::seconds s) {
    mono += s;
    wall += std::chrono::milliseconds(s).count();
  }
  // Reads through the worker's own connection, so the store must be open. The columns of a row
  // come back joined by "|".
  Rows rows(std::string_view sql) { return query(worker->store->connection(), sql); }

  test_support::TempDir dir;
  std::int64_t wall = kStart;
  Mono mono = Mono{} + std::chrono::hours(1);
  // Declared last, so it is destroyed first: the store is closed before the temporary folder goes,
  // and the clocks it calls outlive it. It is optional because the constructor has to fill in the
  // arguments first.
  std::optional<Worker> worker;
};

TEST(UsageWorkerPull, OneRoundStoresTheFactsMovesTheCursorAndAcksIt) {
  Rig rig;
  auto host = rig.host();
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("c1", kStart + 10)),
                                  line_of(usage_db::testing::call("c2", kStart + 20)),
                                  line_of(usage_db::testing::call("c3", kStart + 30))},
                                 1));
  rig.worker->pull_round();

  EXPECT_EQ(rig.rows("SELECT key FROM calls ORDER BY key"), (Rows{"c1", "c2", "c3"}));
  // The cursor is filed under the batch's host_id, "host-1", not under the source's key "local",
  // which appears as the hub in the hosts row. The outer check is for a store failure, the inner
  // one for a missing cursor.
  auto cursor = rig.worker->store->host_cursor("host-1");
  ASSERT_TRUE(cursor && *cursor);
  EXPECT_EQ(**cursor, (usage_db::HostCursor{"sp1", 3}));
  EXPECT_EQ(rig.rows("SELECT host_id, name, hub FROM hosts"), (Rows{"host-1|builder|local"}));

  const auto configs = requests_of<wire::Config>(*host);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0], (wire::Config{"desktop-test", true, kStart, std::nullopt}));
  // With no cursor stored yet, the first pull names no spool and starts after number 0.
  EXPECT_EQ(requests_of<wire::Pull>(*host), (std::vector<wire::Pull>{{"desktop-test", std::nullopt, 0, kPullBytes}}));
  EXPECT_EQ(requests_of<wire::Ack>(*host), (std::vector<wire::Ack>{{"desktop-test", "sp1", 3}}));

  // The next round starts from the stored cursor and sends no configuration.
  host->requests.clear();
  rig.worker->pull_round();
  EXPECT_TRUE(requests_of<wire::Config>(*host).empty());
  EXPECT_EQ(requests_of<wire::Pull>(*host), (std::vector<wire::Pull>{{"desktop-test", "sp1", 3, kPullBytes}}));
}

// The host counts lines it leaves out (facts of times this desktop does not
// collect, gaps for other consumers) in the batch's last number. The cursor
// follows that number, as the acknowledgement does; behind it, the next pull
// would ask again for what the host may since have dropped, and be told it
// was lost.
TEST(UsageWorkerPull, TheCursorFollowsTheBatchsLastNumberPastLinesTheHostLeftOut) {
  Rig rig;
  auto host = rig.host();
  auto batch = batch_of({line_of(usage_db::testing::call("c1", kStart + 10))}, 1);
  // The batch carries just fact 1 but claims numbers up to 40; a cursor taken from the facts would
  // stop at 1.
  batch.last_seq = 40;
  host->pulls.push_back(batch);
  rig.worker->pull_round();

  EXPECT_EQ(**rig.worker->store->host_cursor("host-1"), (usage_db::HostCursor{"sp1", 40}));
  EXPECT_EQ(requests_of<wire::Ack>(*host), (std::vector<wire::Ack>{{"desktop-test", "sp1", 40}}));
  host->requests.clear();
  rig.worker->pull_round();
  EXPECT_EQ(requests_of<wire::Pull>(*host), (std::vector<wire::Pull>{{"desktop-test", "sp1", 40, kPullBytes}}));
}

TEST(UsageWorkerPull, AFailingHostIsTriedAgainAfter15Then30Then60Seconds) {
  Rig rig;
  auto host = rig.host();
  // The configuration is sent first and already fails here, so each attempt costs exactly one
  // request and no pull follows.
  host->other = [](const UsageRequest&) { return Answer(std::unexpected(SourceError::failed("refused"))); };
  auto calls = [&] { return host->requests.size(); };

  rig.worker->pull_round();
  ASSERT_EQ(calls(), 1u);
  for (const int wait : {15, 30, 60}) {
    // Checked one second before the wait ends and again exactly at its end, which pins the limit
    // as inclusive: after the first failure nothing is sent at 14 s, and a request is sent at 15
    // s.
    rig.wait(std::chrono::seconds(wait - 1));
    rig.worker->pull_round();
    EXPECT_EQ(calls(), 1u) << "tried before " << wait << " s";
    rig.wait(std::chrono::seconds(1));
    rig.worker->pull_round();
    EXPECT_EQ(calls(), 2u) << "not tried at " << wait << " s";
    host->requests.clear();
    // A placeholder brings the count back to 1, so the same two expectations hold on each pass of
    // the loop.
    host->requests.push_back(wire::Config{});
  }
  // The first failure set 15 s, and the three retries doubled it to 30, 60 and 120.
  EXPECT_EQ(rig.worker->backoff.at("local").delay, std::chrono::seconds(120));

  // One pull that ends well forgets the waits.
  host->other = [](const UsageRequest&) { return Answer(std::nullopt); };
  rig.wait(std::chrono::seconds(120));
  rig.worker->pull_round();
  EXPECT_FALSE(rig.worker->backoff.contains("local"));
}

TEST(UsageWorkerPull, AHostWithoutUsageStatisticsGivesOneOlderHostGap) {
  Rig rig;
  auto host = rig.host("remote-a");
  host->other = [](const UsageRequest&) { return Answer(std::unexpected(SourceError::not_collecting())); };
  rig.worker->pull_round();
  // A host that does not collect waits the longest delay, 600 s, from its first answer instead of
  // climbing from 15. Moving the clock by that much makes the second attempt due.
  rig.wait(std::chrono::seconds(600));
  rig.worker->pull_round();
  EXPECT_EQ(requests_of<wire::Config>(*host).size(), 2u);

  auto coverage = rig.worker->store->coverage();
  ASSERT_TRUE(coverage);
  // Two attempts were made but one gap is stored, because older_noted remembers the host for the
  // worker's life.
  ASSERT_EQ(coverage->gaps.size(), 1u);
  const facts::Gap& gap = coverage->gaps[0];
  // No batch has named this host, so the gap carries the source's key.
  EXPECT_EQ(gap.host, "remote-a");
  EXPECT_EQ(gap.reason, facts::GapReason::OlderHost);
  // The gap has no length: both ends are the time of the first refusal, although the clock has
  // moved 600 s since.
  EXPECT_EQ(gap.from_ms, kStart);
  EXPECT_EQ(gap.to_ms, kStart);
  EXPECT_EQ(gap.consumers, (std::vector<std::string>{"desktop-test"}));
  EXPECT_EQ(rig.worker->backoff.at("remote-a").delay, std::chrono::seconds(600));
}

TEST(UsageWorkerPull, ALineThatDoesNotReadIsSkippedAndTheBatchStillAcked) {
  Rig rig;
  auto host = rig.host();
  // The lines are numbered 7 to 10, and 8 and 9 cannot be read. The acknowledgement must still
  // reach 10, or the host would offer the same bad lines in each later round.
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("c1", kStart + 10)), "{\"v\":1,\"type\":\"nope\"}",
                                  "not json", line_of(usage_db::testing::call("c4", kStart + 40))},
                                 7));
  rig.worker->pull_round();
  EXPECT_EQ(rig.rows("SELECT key FROM calls ORDER BY key"), (Rows{"c1", "c4"}));
  EXPECT_EQ(requests_of<wire::Ack>(*host), (std::vector<wire::Ack>{{"desktop-test", "sp1", 10}}));
}

TEST(UsageWorkerPull, BatchesStoredBeforeAStoreFailureStayStoredAndAcked) {
  Rig rig;
  auto host = rig.host();
  // `more` is set on both batches, so the round goes on to the second pull by itself.
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("c1", kStart + 10))}, 1, true));
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("c2", kStart + 20))}, 2, true));
  // The trigger counts the rows already stored: the first call finds 0 and passes, the second
  // finds 1 and is aborted. The failure therefore falls between two batches of one round.
  ASSERT_TRUE(rig.worker->store->connection().exec(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON calls WHEN (SELECT count(*) FROM calls) >= 1 "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  rig.worker->pull_round();

  EXPECT_EQ(rig.rows("SELECT key FROM calls"), (Rows{"c1"}));
  EXPECT_EQ(requests_of<wire::Ack>(*host), (std::vector<wire::Ack>{{"desktop-test", "sp1", 1}}));
  // The cursor stays at 1 with the facts, so the next attempt asks for the refused batch again
  // instead of passing over it.
  EXPECT_EQ(rig.rows("SELECT spool_id, last_seq FROM hosts"), (Rows{"sp1|1"}));
  EXPECT_EQ(rig.worker->backoff.at("local").delay, std::chrono::seconds(15));
  ASSERT_TRUE(rig.worker->last_error);
  EXPECT_TRUE(rig.worker->last_error->starts_with("facts not kept: usage statistics database: ")) << *rig.worker->last_error;
  // What was kept counts: the round worked its statistics out.
  EXPECT_EQ(rig.rows("SELECT value FROM meta WHERE key = 'derived_dirty'"), (Rows{"0"}));
}

TEST(UsageWorkerPull, ABatchWithMoreOnEveryPullIsPulledFortyTimes) {
  Rig rig;
  auto host = rig.host();
  // More batches than a round may take: fifty are queued, the round stops after forty pulls, and
  // ten are left for later rounds.
  for (std::uint64_t i = 1; i <= 50; ++i) {
    host->pulls.push_back(batch_of({line_of(usage_db::testing::call(fmt::format("c{}", i), kStart + i))}, i, true));
  }
  rig.worker->pull_round();
  EXPECT_EQ(requests_of<wire::Pull>(*host).size(), kPullsPerRound);
  // Each batch holds one fact, so the fortieth pull is sent with 39 already stored.
  EXPECT_EQ(requests_of<wire::Pull>(*host).back().after_seq, kPullsPerRound - 1);
}

TEST(UsageWorkerPull, GapAndExpiryOfABatchBecomeTwoGapsAndEveryHostIsToldAgain) {
  Rig rig;
  auto host = rig.host();
  auto batch = batch_of({}, 1);
  // batch_of gives 0 for an empty list, so the number is set by hand to cover the lost range 3 to
  // 9.
  batch.last_seq = 9;
  batch.gap = wire::Gap{3, 9, wire::GapReason::Evicted};
  batch.expired_ms = kStart - 500;
  host->pulls.push_back(batch);
  rig.worker->pull_round();
  auto coverage = rig.worker->store->coverage();
  ASSERT_TRUE(coverage);
  ASSERT_EQ(coverage->gaps.size(), 2u);
  // The expiry comes first because it starts 500 ms before kStart, while the worker dates the
  // eviction later.
  EXPECT_EQ(coverage->gaps[0].reason, facts::GapReason::ConsumerExpired);
  EXPECT_EQ(coverage->gaps[0].from_ms, kStart - 500);
  EXPECT_EQ(coverage->gaps[1].reason, facts::GapReason::Evicted);
  EXPECT_EQ(coverage->gaps[1].seq_from, 3u);
  // With nothing recorded as told, the next round has to send the configuration again.
  EXPECT_TRUE(rig.worker->told.empty());
}

TEST(UsageWorkerPull, NothingHappensWithoutAStoreFile) {
  Rig rig(false);
  auto host = rig.host();
  rig.worker->pull_round();
  // The missing store stops the round before any request, so no host is asked for facts that could
  // not be kept.
  EXPECT_TRUE(host->requests.empty());
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "usage-stats"));
}

TEST(UsageWorkerPull, TurnedOffAHostIsEmptiedOncePerConnection) {
  Rig rig;
  auto host = rig.host();
  // command() runs the command alone. turn() would also run the steps that are due, and the rounds
  // below could no longer be counted.
  rig.worker->command(cmd::Configure{{.enabled = false}});
  rig.worker->pull_round();
  rig.worker->pull_round();
  const auto configs = requests_of<wire::Config>(*host);
  ASSERT_EQ(configs.size(), 1u);
  // Turned off, the two times change places: the third value is empty and the fourth holds kStart,
  // the clock's time at the turning off.
  EXPECT_EQ(configs[0], (wire::Config{"desktop-test", false, std::nullopt, kStart}));
  // The first round after turning off still pulls once, to empty the spool. The second sends
  // nothing, as this connection is already drained.
  EXPECT_EQ(requests_of<wire::Pull>(*host).size(), 1u);
  host->generation = 2;
  rig.worker->pull_round();
  EXPECT_EQ(requests_of<wire::Pull>(*host).size(), 2u);
}

TEST(UsageWorkerLoop, KeptDaysAreBounded) {
  struct Case {
    std::uint32_t raw, daily, want_raw, want_daily;
  };
  // Raw days are at least 7, and daily days are at most 3650 and never fewer than the raw days. So
  // 3/5000 becomes 7/3650, 400/100 becomes 400/400, and 0/0 becomes 7/7.
  for (const Case c : {Case{3, 5000, 7, 3650}, Case{400, 100, 400, 400}, Case{90, 365, 90, 365}, Case{0, 0, 7, 7}}) {
    Rig rig(false);
    rig.worker->command(cmd::Configure{{.enabled = false, .raw_days = c.raw, .daily_days = c.daily}});
    EXPECT_EQ(rig.worker->raw_days, c.want_raw) << c.raw << "/" << c.daily;
    EXPECT_EQ(rig.worker->daily_days, c.want_daily) << c.raw << "/" << c.daily;
  }
}

TEST(UsageWorkerLoop, ASourcesCommandRunsAPullRoundInTheSameTurn) {
  Rig rig;
  rig.worker->turn(std::nullopt);  // the first round, with no hosts
  ASSERT_GT(rig.worker->pull_due, rig.mono);
  auto script = std::make_shared<Script>();
  std::vector<std::unique_ptr<Source>> list;
  list.push_back(std::make_unique<ScriptedHost>("local", script));
  // The clock has not moved and the next round is still ahead, so the requests can come only from
  // the command making a round due.
  rig.worker->turn(cmd::Sources{std::move(list)});
  EXPECT_FALSE(script->requests.empty());
  EXPECT_EQ(rig.worker->pull_due, rig.mono + kPullEvery);
}

TEST(UsageWorkerLoop, TurnedOffAtStartNoStoreIsMadeAndRepricingStops) {
  Rig rig(false);
  rig.worker->turn(std::nullopt);
  EXPECT_FALSE(rig.worker->reprice_due);
  // Repricing is over: retention no longer waits for it, finds no store
  // and waits six hours.
  EXPECT_EQ(rig.worker->deadline(), rig.mono);
  rig.worker->turn(std::nullopt);
  EXPECT_EQ(rig.worker->retention_due, rig.mono + kRetainEvery);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "usage-stats"));
}

TEST(UsageWorkerLoop, RetentionWaitsForRepricingAtMostSixHours) {
  Rig rig;
  rig.worker->reprice_batch = 0;  // never finishes
  auto deadline = rig.worker->deadline();
  EXPECT_EQ(deadline, rig.mono);
  // Pushing the other steps ten hours away leaves retention to decide the deadline. While
  // repricing is pending, that is the end of the six-hour grace; once repricing is over, it is
  // retention's own due time.
  rig.worker->reprice_due = rig.mono + std::chrono::hours(10);
  rig.worker->pull_due = rig.worker->layers_due = rig.mono + std::chrono::hours(10);
  EXPECT_EQ(rig.worker->deadline(), rig.worker->reprice_grace);
  rig.worker->reprice_due.reset();
  EXPECT_EQ(rig.worker->deadline(), rig.worker->retention_due);
}

TEST(UsageWorkerCommands, ConfigureTurningOnMakesTheStoreAndOpensAPeriod) {
  Rig rig(false);
  rig.wait(std::chrono::seconds(5));
  rig.worker->command(cmd::Configure{{.enabled = true}});
  ASSERT_TRUE(rig.worker->store);
  auto periods = rig.worker->store->periods();
  ASSERT_TRUE(periods);
  EXPECT_EQ(*periods, (std::vector<usage_db::Period>{{kStart + 5000, std::nullopt}}));
  // The pull is due now, so the hosts are asked without waiting out the 15 s interval.
  EXPECT_EQ(rig.worker->pull_due, rig.mono);
}

TEST(UsageWorkerCommands, SummaryCarriesPeriodsAndTheLastFailure) {
  Rig rig;
  rig.worker->last_error = "facts not kept: full";
  sys::OneShot<Summary> answer;
  rig.worker->command(cmd::Summary{answer.sender()});
  // A wait of zero is enough, because command() sends its answer before it returns.
  auto summary = answer.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->periods, (std::vector<usage_db::Period>{{kStart, std::nullopt}}));
  EXPECT_EQ(summary->last_error, "facts not kept: full");
}

TEST(UsageWorkerCommands, ReportAndExportBeforeAnyStatistics) {
  Rig rig(false);
  sys::OneShot<ReportAnswer> report;
  rig.worker->command(cmd::Report{std::nullopt, 0, kStart, report.sender()});
  auto answer = report.wait_for(std::chrono::seconds(0));
  // Without a store a report succeeds with an empty value, while the export below fails. The
  // layers are: an answer came, it is no error, and it holds no report.
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_FALSE(answer->value());

  sys::OneShot<Written> exported;
  rig.worker->command(cmd::Export{rig.dir / "out", std::nullopt, exported.sender()});
  auto written = exported.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(written);
  ASSERT_FALSE(written->has_value());
  EXPECT_TRUE(written->error().is<WorkerError::NoStatistics>());
  EXPECT_EQ(written->error().text(), "there are no statistics to export");
}

TEST(UsageWorkerCommands, PulledCallsAreReportedAndExported) {
  Rig rig;
  auto host = rig.host();
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("c1", kStart + 10)),
                                  line_of(usage_db::testing::call("c2", kStart + 20))},
                                 1));
  rig.worker->pull_round();

  sys::OneShot<ReportAnswer> report;
  rig.worker->command(cmd::Report{std::nullopt, kStart, kStart + 1000, report.sender()});
  auto answer = report.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(answer && answer->has_value() && answer->value());
  // Sessions no terminal started: usage outside the shares.
  EXPECT_EQ(answer->value()->outside.output, 20u);

  sys::OneShot<Written> exported;
  // The parent "out" does not exist either, so the export has to make the whole path. The later
  // export to the same folder must fail, which keeps it from mixing with or overwriting the first.
  rig.worker->command(cmd::Export{rig.dir / "out" / "2027-01-15", std::nullopt, exported.sender()});
  auto written = exported.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(written && written->has_value()) << (written && !written->has_value() ? written->error().text() : "");
  EXPECT_GE(written->value(), 2u);
  for (const char* file : {"calls.csv", "tasks.csv", "layers.csv", "daily.csv", "stats.json"}) {
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "out" / "2027-01-15" / file)) << file;
  }

  // An existing folder is refused with the file system's own words.
  sys::OneShot<Written> again;
  rig.worker->command(cmd::Export{rig.dir / "out" / "2027-01-15", std::nullopt, again.sender()});
  auto refused = again.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->has_value());
}

TEST(UsageWorkerLoop, ChangedKeptDaysRollUpInTheSameTurn) {
  Rig rig;
  auto host = rig.host();
  host->pulls.push_back(batch_of({line_of(usage_db::testing::call("old", kStart + 10))}, 1));
  // Retention waits while repricing is pending, so repricing is ended here to let retention run
  // within the turns below.
  rig.worker->reprice_due.reset();
  rig.worker->turn(std::nullopt);
  ASSERT_EQ(rig.rows("SELECT key FROM calls"), (Rows{"old"}));
  rig.wait(std::chrono::hours(24 * 10));
  // The call is now ten days old: kept under the default 90 raw days, past the limit under the new
  // 7. It leaves the calls table in the same turn that brings the new setting.
  rig.worker->turn(cmd::Configure{{.enabled = true, .raw_days = 7, .daily_days = 30}});
  EXPECT_TRUE(rig.rows("SELECT key FROM calls").empty());
  EXPECT_EQ(rig.worker->retention_due, rig.mono + kRetainEvery);
}

TEST(UsageWorkerCommands, DeleteOfEverythingClearsConnectedHostsOnly) {
  Rig rig;
  auto a = std::make_shared<Script>();
  auto b = std::make_shared<Script>();
  b->connected = false;
  std::vector<std::unique_ptr<Source>> list;
  list.push_back(std::make_unique<ScriptedHost>("a", a));
  list.push_back(std::make_unique<ScriptedHost>("b", b));
  rig.worker->sources = std::move(list);
  // Seeded so that the check below shows the delete also forgets the remembered folders.
  rig.worker->known_roots.emplace("p1", "/w/p1");
  sys::OneShot<Done> answer;
  rig.worker->command(cmd::Delete{std::nullopt, answer.sender()});
  auto done = answer.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->has_value());
  EXPECT_EQ(requests_of<Clear>(*a), (std::vector<Clear>{{"desktop-test"}}));
  // The unconnected host gets no request at all, and the delete still reports success.
  EXPECT_TRUE(b->requests.empty());
  EXPECT_TRUE(rig.worker->known_roots.empty());
  // Statistics are on: a fresh period follows at once.
  EXPECT_EQ(rig.worker->store->periods()->size(), 1u);
}

TEST(UsageWorkerCommands, DeleteOfAProjectWithoutAStoreForgetsItsFolders) {
  Rig rig(false);
  // Both sets are filled by hand, as no store exists. The delete must succeed all the same and
  // take out p1's entries while leaving p2's.
  rig.worker->known_roots = {{"p1", "/w/p1"}, {"p2", "/w/p2"}};
  rig.worker->has_stats = {{"p1", true}};
  sys::OneShot<Done> answer;
  rig.worker->command(cmd::Delete{"p1", answer.sender()});
  auto done = answer.wait_for(std::chrono::seconds(0));
  ASSERT_TRUE(done && done->has_value());
  EXPECT_EQ(rig.worker->known_roots, (std::set<std::pair<std::string, std::string>>{{"p2", "/w/p2"}}));
  EXPECT_TRUE(rig.worker->has_stats.empty());
}

TEST(UsageWorkerCommands, ConflictChangesTheSetAndRunsTheLookupNow) {
  Rig rig;
  // Moved an hour ahead, so a due time of now can come only from the command.
  rig.worker->layers_due = rig.mono + std::chrono::hours(1);
  rig.worker->command(cmd::Conflict{"p1", "l1", true});
  EXPECT_EQ(rig.worker->conflicts, (usage_layers::Conflicts{{"p1", "l1"}}));
  EXPECT_EQ(rig.worker->layers_due, rig.mono);
  // Clearing a conflict that was never set changes nothing: the set still holds just l1.
  rig.worker->command(cmd::Conflict{"p1", "l2", false});
  EXPECT_EQ(rig.worker->conflicts.size(), 1u);
}

TEST(UsageWorkerCommands, AProjectsCommandRecordsItsFolderOnceAndRunsTheLookup) {
  Rig rig;
  rig.worker->layers_due = rig.mono + std::chrono::hours(1);
  std::vector<usage_layers::Project> list;
  list.push_back(usage_layers::Project{"p1", "Shop", rig.dir / "shop", {}});
  rig.worker->turn(cmd::Projects{list});
  EXPECT_EQ(rig.rows("SELECT project_id, root, name FROM projects"),
            (Rows{fmt::format("p1|{}|Shop", (rig.dir / "shop").string())}));
  // The project is listed with false because nothing has been stored for it yet.
  EXPECT_EQ(rig.worker->has_stats, (std::map<std::string, bool>{{"p1", false}}));
  EXPECT_EQ(rig.worker->layers_due, rig.mono + kLayersEvery);
  // The row is removed behind the worker's back. If the folder were written again for the same
  // list, the row would return; known_roots still holds it, so the table stays empty.
  ASSERT_TRUE(rig.worker->store->connection().exec("DELETE FROM projects"));
  rig.worker->turn(cmd::Projects{list});
  EXPECT_TRUE(rig.rows("SELECT root FROM projects").empty());
}

TEST(UsageWorkerStore, OpeningWithoutCreateOnAFreshFolderMakesNothing) {
  Rig rig(false);
  EXPECT_EQ(rig.worker->db(false), nullptr);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "usage-stats"));
  // A missing store is an ordinary answer when creation was not asked for, so no failure is
  // recorded.
  EXPECT_FALSE(rig.worker->last_error);
  usage_db::Db* made = rig.worker->db(true);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "usage-stats" / "stats.sqlite"));
  // Once open, the store is reused: the same pointer comes back, whatever `create` says.
  EXPECT_EQ(rig.worker->db(false), made);
}

TEST(UsageWorkerStore, ANewerStoreIsRefusedUntilItIsReplaced) {
  Rig rig(false);
  std::filesystem::create_directories(rig.dir / "usage-stats");
  {
    auto conn = usage_db::sqlite::Connection::open(rig.dir / "usage-stats" / "stats.sqlite");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT INTO meta VALUES ('schema_version', '5')"));
  }
  // The refused store is not kept open, so the next call looks at the disk again. After the folder
  // is removed, db(true) makes a new store and clears the recorded failure.
  EXPECT_EQ(rig.worker->db(false), nullptr);
  EXPECT_EQ(rig.worker->last_error,
            "the usage statistics were written by a newer Korvale (schema 5); this one reads up to 4");
  std::filesystem::remove_all(rig.dir / "usage-stats");
  EXPECT_NE(rig.worker->db(true), nullptr);
  EXPECT_FALSE(rig.worker->last_error);
}

TEST(UsageWorkerService, SendBeforeSpawnDropsTheCommandAndClosesItsReply) {
  Service service;
  sys::OneShot<Summary> answer;
  service.send(cmd::Summary{answer.sender()});
  // Starts as Ok, so Closed below must have been set by the wait. Dropping the command destroys
  // the reply's sender, which ends the wait at once instead of after ten seconds.
  sys::RecvStatus status = sys::RecvStatus::Ok;
  EXPECT_FALSE(answer.wait_for(std::chrono::seconds(10), &status));
  EXPECT_EQ(status, sys::RecvStatus::Closed);
}

TEST(UsageWorkerService, ASpawnedWorkerAnswersAndASecondSpawnEnds) {
  test_support::TempDir dir;
  // Declared after the folder, so it is destroyed first: its end waits for the worker threads, and
  // the folder is removed when nothing uses the store any more.
  Service service;
  spawn(WorkerArgs{.state_dir = dir.path(), .consumer_id = "desktop-x", .settings = {.enabled = true},
                   .days = usage_db::testing::test_day},
        service);
  sys::OneShot<Summary> answer;
  service.send(cmd::Summary{answer.sender()});
  auto summary = answer.wait_for(std::chrono::seconds(30));
  ASSERT_TRUE(summary);
  // The start step runs before the first command is handled, so the period is open by the time the
  // summary is made.
  EXPECT_EQ(summary->periods.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(dir / "usage-stats" / "stats.sqlite"));

  // The second worker's channel has no sender: it ends after its start.
  spawn(WorkerArgs{.state_dir = dir.path(), .consumer_id = "desktop-x", .days = usage_db::testing::test_day},
        service);
  sys::OneShot<Summary> again;
  service.send(cmd::Summary{again.sender()});
  // The cell refused the second sender and kept the first, so the first worker still answers.
  EXPECT_TRUE(again.wait_for(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace korvale_desktop::statistics::worker

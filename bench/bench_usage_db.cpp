// The statistics store's batch ingest: new call facts in batches of 1,000,
// each batch one transaction with its dirty marks and the host's cursor,
// in facts per second. The reference in the same run: one prepared INSERT
// per row into a plain table of the same width, one transaction per 1,000
// rows, on a file with the same pragmas. That table has no index, so a
// second reference inserts the same way into the store's own calls table,
// with its key and other indexes. Then the statistics sheet's
// largest report: all projects over a year, on a store that holds a year of
// usage (1,000 calls a day by 4 agents in 20 terminals of 3 projects, with
// tasks between them), derived and retained at 90 raw and 365 daily days.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "test_support/test_support.h"
#include "usage_db/db.h"
#include "usage_db/schema.h"
#include "usage_year.h"

namespace {

namespace facts = usage_stats::facts;
using bench_usage::call_number;
using bench_usage::day_of;
using bench_usage::kBatch;
namespace year = bench_usage::year;

void Ingest(benchmark::State& state) {
  test_support::TempDir dir;
  auto db = usage_db::Db::open(dir / "stats.sqlite", day_of);
  if (!db || !db->enable(0)) {
    state.SkipWithError("store not opened");
    return;
  }
  int64_t next = 0;
  std::vector<usage_db::Line> batch(kBatch);
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& line : batch) {
      line.seq = static_cast<uint64_t>(++next);
      line.fact = call_number(next);
    }
    state.ResumeTiming();
    auto done = db->ingest_deferred("host-1", "spool-1", batch, next);
    if (!done || done->stored != kBatch) {
      state.SkipWithError("batch not stored");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Rows of the calls' width, 1,000 a transaction, each through `insert`
// (21 parameters): the references the ingest is measured against.
void insert_rows(benchmark::State& state, usage_db::sqlite::Connection& conn, const char* insert) {
  const std::string fact = json::write(call_number(0));
  int64_t next = 0;
  for (auto _ : state) {
    auto tx = usage_db::sqlite::Transaction::begin(conn);
    for (int i = 0; i < kBatch; ++i) {
      ++next;
      auto st = conn.cached(insert);
      st->bind(1, fmt::format("cc:msg_{}:req_{}", next, next))
          .bind(2, "host-1")
          .bind(3, "claude-code")
          .bind(4, "session-1")
          .bind(5, "claude-sonnet-4-5")
          .bind(6, next)
          .bind(7, "day-1")
          .bind(8, "call")
          .bind(9, "ok");
      for (int col = 10; col <= 20; ++col) st->bind(col, next + col);
      st->bind(21, fact);
      if (!st->run()) {
        state.SkipWithError("row not inserted");
        return;
      }
    }
    if (!tx || !tx->commit()) {
      state.SkipWithError("not committed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void PlainInsert(benchmark::State& state) {
  test_support::TempDir dir;
  auto conn = usage_db::sqlite::Connection::open(dir / "plain.sqlite");
  if (!conn ||
      !conn->exec("PRAGMA auto_vacuum = INCREMENTAL; PRAGMA journal_mode = WAL; "
                  "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON") ||
      !conn->exec("CREATE TABLE plain (key TEXT, host_id TEXT, agent TEXT, session TEXT, model TEXT, at_ms INTEGER, "
                  "day TEXT, kind TEXT, status TEXT, input INTEGER, output INTEGER, cache_read INTEGER, "
                  "cache_write_short INTEGER, cache_write_long INTEGER, cache_write_unknown INTEGER, "
                  "reasoning INTEGER, tool_calls INTEGER, duration_ms INTEGER, context_tokens INTEGER, "
                  "context_window INTEGER, fact TEXT)")) {
    state.SkipWithError("file not made");
    return;
  }
  insert_rows(state, *conn,
              "INSERT INTO plain VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

// As PlainInsert, into the store's calls table (its columns and indexes as
// the store makes them): what the rows cost to keep, without the work of
// the ingest around them.
void PlainInsertIndexed(benchmark::State& state) {
  test_support::TempDir dir;
  auto db = usage_db::Db::open(dir / "stats.sqlite", day_of);
  if (!db) {
    state.SkipWithError("store not opened");
    return;
  }
  auto& conn = db->connection();
  insert_rows(state, conn,
              "INSERT INTO calls (key, host_id, agent, session, model, at_ms, day, kind, status, input, output, "
              "cache_read, cache_write_short, cache_write_long, cache_write_unknown, reasoning, tool_calls, "
              "duration_ms, context_tokens, context_window, fact) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}

void ReportYear(benchmark::State& state) {
  year::Store& s = year::store();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  std::string figures;
  for (auto _ : state) {
    auto r = s.db->report(std::nullopt, year::kNow - year::kDays * year::kDay, year::kNow);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->total);
    if (figures.empty()) {
      // The report's figures in the label, so that two builds' runs show
      // whether a faster report still adds up to the same.
      figures = fmt::format("tokens {} cost {:.17g} sessions {}", r->total.tokens(), r->total.cost_usd, r->sessions);
      for (const auto& o : r->by_outcome)
        figures += fmt::format(" {} {}/{:.17g}", o.key, o.amount.tokens(), o.amount.cost_usd);
    }
  }
  state.SetLabel(figures);
}

}  // namespace

// The names the figures in tests/README.md are recorded under.
BENCHMARK(Ingest)->Name("UsageDb/Ingest")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInsert)->Name("UsageDb/PlainInsert")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInsertIndexed)->Name("UsageDb/PlainInsertIndexed")->Unit(benchmark::kMillisecond);
BENCHMARK(ReportYear)->Name("UsageDb/ReportYear")->Unit(benchmark::kMillisecond);

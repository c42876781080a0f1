#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usage_db/batch.h"
#include "usage_db/cached.h"
#include "usage_db/coverage.h"
#include "usage_db/error.h"
#include "usage_db/layers.h"
#include "usage_db/periods.h"
#include "usage_db/projects.h"
#include "usage_db/report/raw_days.h"
#include "usage_db/report/record.h"
#include "usage_db/schema.h"
#include "usage_db/sqlite/connection.h"
#include "usage_stats/export/rows.h"
#include "usage_stats/facts/kinds.h"
#include "usage_stats/prices/price_table.h"

// The usage statistics store: one SQLite file ("stats.sqlite") holding every
// pulled usage fact once, the calls among them, and what is derived from
// them.
//
//   auto db = usage_db::Db::open(data / "stats.sqlite", local_day);
//   auto cursor = db->host_cursor(host_id);          // where to pull from
//   auto done = db->ingest_deferred(host_id, spool_id, lines, now_ms);
//   db->note_host(host_id, name, logs_off, hub);
//
// One thread owns a Db and makes every call; nothing here locks. Every
// operation that writes more than one statement runs in one transaction
// and is stored whole or not at all.
namespace usage_db {

// The calendar day of a time (Unix milliseconds) as text, e.g. the local
// "2026-12-28". Must be safe to call from any thread.
using DayOf = std::function<std::string(int64_t)>;

class Db {
 public:
  // Opens or creates the store at `path` with WAL journal, full sync and
  // incremental auto-vacuum, and brings its schema to SCHEMA_VERSION. A
  // file of a newer schema is refused (Error::NewerSchema) and left as it is.
  static std::expected<Db, Error> open(const std::filesystem::path& path, DayOf day_of);
  // The part of open() after the file is open: pragmas, migration to
  // `target`, the first derivation.
  static std::expected<Db, Error> setup(sqlite::Connection conn, DayOf day_of, int64_t target);

  Db(Db&&) noexcept = default;
  Db& operator=(Db&&) noexcept = default;
  Db(const Db&) = delete;
  ~Db() = default;

  // The version the file records: 0 for a file without the meta table, or
  // with no readable "schema_version".
  std::expected<int64_t, Error> schema_version();
  // Brings the schema from its recorded version to `target` in one
  // transaction, and records `target`; a newer file is refused unchanged.
  std::expected<void, Error> migrate(int64_t target);

  // The meta table, on the connection as it stands (inside the caller's
  // transaction when one is open).
  std::expected<std::optional<std::string>, Error> meta(std::string_view key);
  std::expected<void, Error> set_meta(std::string_view key, std::string_view value);
  // The value as a signed decimal integer; absent or anything else reads 0.
  std::expected<int64_t, Error> meta_i64(std::string_view key);

  // Host cursors and pulled batches.
  std::expected<std::optional<HostCursor>, Error> host_cursor(std::string_view host_id);
  // The host last pulled over `hub`.
  std::expected<std::optional<std::string>, Error> host_of_hub(std::string_view hub);
  // What the host's last batch said of itself; a missing name or hub keeps
  // the stored one, the flag is always taken.
  std::expected<void, Error> note_host(std::string_view host_id, const std::optional<std::string>& name, bool logs_off,
                                       const std::optional<std::string>& hub);
  // Stores one batch with its dirty marks and moves the host's cursor, all
  // in one transaction; on any error nothing of the batch remains.
  // `through` is the last sequence number the host says the batch covers:
  // the host leaves out lines this desktop does not collect but counts
  // them, and the cursor must not stay behind what is acknowledged.
  std::expected<Ingested, Error> ingest_deferred(std::string_view host_id, std::string_view spool_id,
                                                 std::span<const Line> lines, int64_t pull_ms,
                                                 uint64_t through = 0);
  // Stores a gap the host reported; true when it was new.
  std::expected<bool, Error> record_gap(std::string_view host_id, const usage_stats::facts::Gap& gap);

  // Project folders.
  std::expected<void, Error> add_project_root(const ProjectRoot& root, const std::optional<std::string>& name);
  std::expected<std::vector<Project>, Error> projects();
  std::expected<bool, Error> has_statistics(std::string_view project_id);

  // Enabled periods: at most one open at a time.
  std::expected<void, Error> enable(int64_t now_ms);
  std::expected<void, Error> disable(int64_t now_ms);
  std::expected<std::vector<Period>, Error> periods();

  // Deleting statistics; both give the space back to the file system.
  std::expected<void, Error> delete_all();
  std::expected<void, Error> delete_project(std::string_view project_id);

  // What the statistics miss.
  std::expected<Coverage, Error> coverage();
  std::expected<uint64_t, Error> late_calls();
  std::expected<uint64_t, Error> unchecked_runs();

  // Brings every derived value up to date with the dirty marks: Claude Code
  // adjustment calls, the derived columns and missing costs of the calls,
  // the task rows. A stored fact or call that does not read is logged and
  // skipped, so that one bad row never stops the derivation for good.
  std::expected<void, Error> derive();

  // The attribution world of the stored facts and project roots.
  std::expected<usage_stats::attribute::World, Error> world();
  // Builds the attribution cache unless the handle holds one.
  std::expected<void, Error> ensure_cache();
  const Cached* cache() const { return cache_.get(); }

  // The stored Claude Code calls other than adjustments, and the stored
  // vendor totals, of the given sessions or of all.
  std::expected<std::vector<usage_stats::facts::Call>, Error> claude_calls(
      const std::optional<std::set<std::string>>& sessions);
  std::expected<std::vector<usage_stats::facts::VendorTotal>, Error> vendor_totals(
      const std::optional<std::set<std::string>>& sessions);

  // One step of the sweep that prices calls left without a cost by an older
  // price table: marks up to `batch` of them and derives.
  struct Repriced {
    uint64_t marked = 0;
    bool done = false;
  };
  std::expected<Repriced, Error> reprice(uint64_t batch);

  // Layer records, one per (project, layer). An upsert replaces every
  // column of an existing row, absent values included.
  std::expected<void, Error> upsert_layer(const Layer& layer);
  std::expected<std::optional<Layer>, Error> layer(std::string_view project_id, std::string_view layer_id);
  // Every record with a merge commit, by project and then layer.
  std::expected<std::vector<LayerClaim>, Error> claims();

  // Retention: calls older than `raw_days` (whole days back from now_ms)
  // move into the per-day and per-task totals and are deleted; per-day
  // totals, task rows and unmerged archived layers older than the longer
  // of the two windows are deleted. Both cut-offs are kept in the meta
  // table and never move back.
  std::expected<void, Error> retain(int64_t now_ms, uint32_t raw_days, uint32_t daily_days);

  // --- Reports and export listings ---

  // What was used from `from_ms` through `to_ms`, in one project or in all:
  // raw calls by their time, rolled-up daily groups by whole local days of
  // the range's ends. Loads the attribution cache; otherwise only reads.
  std::expected<report::Report, Error> report(const std::optional<std::string>& project, int64_t from_ms,
                                              int64_t to_ms);
  // Narrows the report's coverage to its range and the project: the gaps
  // that meet the range, the hosts without logs whose terminals (of the
  // project) had turns in it, no late calls when the range is all raw.
  std::expected<void, Error> scope_coverage(report::Report& r, const std::optional<std::string>& project);
  // The report's layer list with the layers merged in its range.
  std::expected<void, Error> report_layers(report::Report& r, const std::optional<std::string>& project,
                                           const report::ByLayer& by_layer, const report::LayerRoles& layer_roles);
  // The tasks started in the report's range, their context bands and
  // compactions.
  std::expected<void, Error> report_tasks(report::Report& r, const std::optional<std::string>& project,
                                          const report::TaskModels& task_models);
  // Turns of the range per agent preset, from the attribution cache; leaves
  // the turns as they are when no cache is held. `peer_times` sorted.
  void report_turns(report::Report& r, const std::optional<std::string>& project, const report::PeerTimes& peer_times);
  // Copilot's own credit and premium request counts of the range.
  std::expected<void, Error> report_copilot(report::Report& r, const std::optional<std::string>& project);

  // Every stored call, task, layer and daily group of the project, or of
  // all projects when none is given (rows without a project only then),
  // with the price table's version; read whole or not at all.
  std::expected<usage_stats::exports::Export, Error> export_rows(const std::optional<std::string>& project);
  // By time, then key.
  std::expected<std::vector<usage_stats::exports::CallRow>, Error> calls(const std::optional<std::string>& project);
  // By creation (else start) time, then key; a task with neither first.
  std::expected<std::vector<usage_stats::exports::TaskRow>, Error> tasks(const std::optional<std::string>& project);
  // By project, then layer id, with every call and task of the layer.
  std::expected<std::vector<usage_stats::exports::LayerRow>, Error> layers(const std::optional<std::string>& project);
  // Per day, project, canvas, layer, role, agent, model, class and rework.
  std::expected<std::vector<usage_stats::exports::DailyRow>, Error> daily(const std::optional<std::string>& project);

  // --- end of reports and export listings ---

  const usage_stats::prices::PriceTable& prices() const { return prices_; }

  sqlite::Connection& connection() { return conn_; }
  const DayOf& day_of() const { return day_of_; }

 private:
  Db(sqlite::Connection conn, DayOf day_of);
  void drop_cache() { cache_.reset(); }

  // Before the connection, whose update hook points into it: ends after
  // the connection is closed.
  std::unique_ptr<report::RawDays> raw_days_;
  sqlite::Connection conn_;
  std::unique_ptr<Cached> cache_;
  DayOf day_of_;
  usage_stats::prices::PriceTable prices_;
};

}  // namespace usage_db

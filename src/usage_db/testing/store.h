#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/error.h"
#include "test_support/test_support.h"
#include "usage_db/db.h"
#include "usage_stats/facts/fact.h"

// A statistics store in a fresh temporary folder, and small makers of facts.
//
//   usage_db::testing::TempStore store;          // opened, no periods yet
//   store.db.enable(0);
//   store.db.ingest_deferred("h", "sp", lines({call("k1", 10)}), 100);
//   EXPECT_EQ(store.marks(), (Rows{"call|k1"}));
namespace usage_db::testing {

using Rows = std::vector<std::string>;

// "day-N": the number of whole UTC days since the epoch; enough to tell
// that the store asked.
std::string test_day(int64_t ms);
// "YYYY-MM-DD": the day in this computer's time zone, as the desktop's
// statistics keep their days.
std::string local_day(int64_t ms);

// Each row of a query as its columns joined by "|", NULL as "NULL".
Rows query(sqlite::Connection& conn, std::string_view sql);
// The first column of the first row, or "NONE" when there is no row.
std::string scalar(sqlite::Connection& conn, std::string_view sql);
// The dirty marks as "kind|value" in order, the mark of a batch's new calls
// given as the "call|<key>" of each call it names.
Rows marks(sqlite::Connection& conn);

struct TempStore {
  TempStore();
  Rows rows(std::string_view sql) { return query(db.connection(), sql); }
  std::string value(std::string_view sql) { return scalar(db.connection(), sql); }
  Rows marks() { return testing::marks(db.connection()); }
  // The call stored under `key`, read as the store reads it.
  std::expected<usage_stats::facts::Call, json::Error> stored_call(std::string_view key);

  test_support::TempDir dir;
  std::filesystem::path path;
  Db db;
};

// Facts with the fields the store reads set and the rest at their defaults.
usage_stats::facts::Call call(std::string key, int64_t at_ms, uint64_t output = 10,
                              usage::Agent agent = usage::Agent::ClaudeCode, std::string session = "s1");
usage_stats::facts::VendorTotal vendor_total(std::string key, int64_t at_ms, std::string session = "s1");
usage_stats::facts::Binding binding(std::string peer, std::string session, int64_t at_ms = 1);
usage_stats::facts::Peer peer(std::string peer_id, int64_t at_ms = 1);
usage_stats::facts::Turn turn(std::string peer_id, int64_t start_ms, int64_t end_ms);
usage_stats::facts::TaskEvent task_event(std::string task_id, std::string sender, std::string recipient,
                                         int64_t at_ms = 1);
usage_stats::facts::Gap gap(std::string host, uint64_t seq_from, uint64_t seq_to, int64_t from_ms = 1);

// Lines numbered 1, 2, 3... (or from `first`).
std::vector<Line> lines(std::vector<usage_stats::facts::Fact> facts, uint64_t first = 1);

}  // namespace usage_db::testing

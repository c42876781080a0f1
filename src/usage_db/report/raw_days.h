#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "usage_db/error.h"
#include "usage_db/report/record.h"
#include "usage_db/sqlite/connection.h"

// The raw calls of whole days, folded once per day and kept in memory until
// a call of that day, or a task of one of its calls, changes: a report over
// a year then reads only the days that changed since the last one, and
// folds the others from what it kept. What a day keeps is what reading its
// calls one by one gives, in the same order, so that the report's sums
// (costs included, to the last bit) are those of one pass over the rows.
//
// Changes are seen on the store's own connection: calls inserted through an
// update hook, calls updated or deleted and task rows written through
// triggers of the connection's temporary schema, which never reach the file.
namespace usage_db::report {

struct GroupSum {
  Amount amount;
  uint64_t approx_tokens = 0;
};

// One day's raw calls, of all projects or of one.
struct DayFold {
  int64_t first_ms = 0;  // its first and last call
  int64_t last_ms = 0;
  // Calls sharing every text of the breakdowns, summed: by their first call.
  std::vector<std::pair<std::string, GroupSum>> groups;
  // Calls outside the shares: their counts, and the known costs one by one
  // (the report adds them to its running sum as if read from the rows).
  Amount outside;
  std::vector<double> outside_costs;
  internal::PairSet sessions;
  TaskModels task_models;
  PeerTimes peer_times;
};

class RawDays {
 public:
  RawDays() = default;
  RawDays(const RawDays&) = delete;
  RawDays& operator=(const RawDays&) = delete;

  // Starts watching the connection's changes. The connection's hook points
  // here from then on: it must be closed before this object ends.
  std::expected<void, Error> watch(sqlite::Connection& conn);

  // Forgets every day that changed since the last call.
  std::expected<void, Error> catch_up(sqlite::Connection& conn);

  // A kept day of the view (all projects, or one), if any.
  const DayFold* find(const std::optional<std::string>& project, const std::string& day) const;
  void keep(const std::optional<std::string>& project, const std::string& day, DayFold fold);

 private:
  static void on_change(void* self, int op, const char* db, const char* table, long long rowid);  // sqlite3_int64
  std::expected<void, Error> read_changes(sqlite::Connection& conn);
  void forget(const std::string& day, int64_t first_ms, int64_t last_ms);

  std::vector<int64_t> inserted_;  // row ids of calls inserted since catch_up
  bool lost_track_ = false;        // too many to look up: forget all
  int64_t file_version_ = -1;      // PRAGMA data_version when last caught up
  std::map<std::optional<std::string>, std::map<std::string, DayFold, std::less<>>> views_;
};

}  // namespace usage_db::report

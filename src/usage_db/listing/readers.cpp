/*
 * Turns the current row of a listing statement into an export record. Each reader walks the row
 * from left to right through an internal::Columns, which is called without an index, so the order
 * of the assignments is what matches columns to fields. Read errors are not tested field by field:
 * they are left in the Columns object, and checked() looks for one at the end and returns either
 * it or the finished record.
 */
#include "usage_db/listing/readers.h"

#include <optional>
#include <string>
#include <utility>

#include "usage_db/internal/columns.h"

namespace usage_db {

namespace exports = usage_stats::exports;

namespace {

// Keeps a missing time apart from time 0: NULL stays absent, while 0 becomes Ms{0}.
std::optional<exports::Ms> ms(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return exports::Ms{*v};
}

std::optional<std::string> unless_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Must come after the last column has been read, as a failure in a later column would otherwise go
// unnoticed. A record with a failed column is dropped here and never reaches the caller.
template <typename Row>
std::expected<Row, Error> checked(Row row, const internal::Columns& c) {
  if (auto e = c.failure()) return std::unexpected(std::move(*e));
  return row;
}

}  // namespace

// Swapping two assignments of the same kind, such as input and output, still compiles and reads
// without error but exchanges their values. Keep the order that of kCallColumns.
std::expected<exports::CallRow, Error> call_row(const sqlite::Statement& st) {
  internal::Columns c(st);
  exports::CallRow r;
  r.key = c.text();
  r.at = exports::Ms{c.integer()};
  r.day = c.text();
  r.agent = c.text();
  r.model = c.opt_text();
  r.session = c.text();
  r.kind = c.text();
  r.status = c.text();
  r.project_id = c.opt_text();
  r.canvas_id = c.opt_text();
  r.layer_id = c.opt_text();
  r.role = c.opt_text();
  r.task_key = c.opt_text();
  r.binding_by = c.opt_text();
  r.task_by = c.opt_text();
  r.input = c.count();
  r.output = c.count();
  r.cache_read = c.count();
  r.cache_write_short = c.count();
  r.cache_write_long = c.count();
  r.cache_write_unknown = c.count();
  r.reasoning = c.count();
  r.cost_usd = c.opt_real();
  r.price_version = c.opt_text();
  r.tool_calls = c.opt_count();
  r.duration_ms = c.opt_count();
  r.context_tokens = c.opt_count();
  r.context_window = c.opt_count();
  return checked(std::move(r), c);
}

std::expected<exports::TaskRow, Error> task_row(const sqlite::Statement& st) {
  internal::Columns c(st);
  exports::TaskRow r;
  r.task_key = c.text();
  r.kind = c.text();
  r.status = c.text();
  r.project_id = c.opt_text();
  r.layer_id = c.opt_text();
  r.role = c.opt_text();
  r.agent = c.opt_text();
  r.parent_key = c.opt_text();
  r.rework_of_key = c.opt_text();
  r.started = ms(c.opt_integer());
  r.ended = ms(c.opt_integer());
  // Comparing an absent optional with a text gives false, so a NULL start_by counts as not
  // approximate.
  r.approximate = c.opt_text() == "delivered";
  r.input = c.count();
  r.output = c.count();
  r.cache_read = c.count();
  r.cache_write = c.count();
  r.cost_usd = c.opt_real();
  r.cost_unknown_tokens = c.count();
  r.calls = c.count();
  r.tool_calls = c.count();
  r.peak_context_ratio = c.opt_real();
  r.compactions = c.count();
  r.recipient_peer = c.opt_text();
  // Read last because created_ms ends kTaskColumns, apart from the other two times.
  r.created = ms(c.opt_integer());
  return checked(std::move(r), c);
}

std::expected<exports::LayerRow, Error> layer_row(const sqlite::Statement& st) {
  internal::Columns c(st);
  exports::LayerRow r;
  r.project_id = c.text();
  r.layer_id = c.text();
  r.kind = c.text();
  r.name = c.opt_text();
  r.outcome = c.opt_text();
  r.merged = ms(c.opt_integer());
  r.lines_added = c.opt_count();
  r.lines_removed = c.opt_count();
  r.tasks = c.count();
  r.input = c.count();
  r.output = c.count();
  r.cache_read = c.count();
  r.cache_write = c.count();
  // The query turns missing token sums into 0 but leaves the cost NULL when no call has one, hence
  // the optional read only here.
  r.cost_usd = c.opt_real();
  return checked(std::move(r), c);
}

std::expected<exports::DailyRow, Error> daily_row(const sqlite::Statement& st) {
  internal::Columns c(st);
  exports::DailyRow r;
  r.day = c.text();
  r.project_id = unless_empty(c.text());
  r.layer_id = unless_empty(c.text());
  r.role = unless_empty(c.text());
  r.agent = c.text();
  r.model = unless_empty(c.text());
  r.status_class = c.text();
  r.is_rework = c.flag();
  r.calls = c.count();
  r.input = c.count();
  r.output = c.count();
  r.cache_read = c.count();
  r.cache_write = c.count();
  r.reasoning = c.count();
  r.cost_usd = c.real();
  r.cost_unknown_tokens = c.count();
  r.approx_tokens = c.count();
  return checked(std::move(r), c);
}

}  // namespace usage_db

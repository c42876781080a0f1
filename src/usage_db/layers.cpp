// Layer records: one statement each, outside any transaction.
#include <sqlite3.h>

#include <fmt/format.h>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/internal/numbers.h"

namespace usage_db {

namespace {

// The name excluded stands for the row that was to be inserted, so on a conflict the new values
// replace all ten columns outside the key. An absent optional therefore clears what was stored
// instead of keeping it. A new column has to go into the column list, the placeholders, the SET
// part and the binds of upsert_layer together.
constexpr std::string_view kUpsertLayer =
    "INSERT INTO layers (project_id, layer_id, kind, name, created_ms, archived_ms, outcome, merge_method, "
    "merged_ms, lines_added, lines_removed, merge_commit) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (project_id, layer_id) DO UPDATE SET kind = excluded.kind, name = excluded.name, "
    "created_ms = excluded.created_ms, archived_ms = excluded.archived_ms, outcome = excluded.outcome, "
    "merge_method = excluded.merge_method, merged_ms = excluded.merged_ms, lines_added = excluded.lines_added, "
    "lines_removed = excluded.lines_removed, merge_commit = excluded.merge_commit";

// Both layer() and kColumns go by the position of these columns, so a change of order here must be
// made in all three.
constexpr std::string_view kSelectLayer =
    "SELECT kind, name, created_ms, archived_ms, outcome, merge_method, merged_ms, lines_added, lines_removed, "
    "merge_commit FROM layers WHERE project_id = ? AND layer_id = ?";

// The columns as read, in the order of kSelectLayer.
constexpr const char* kColumns[] = {"kind",         "name",      "created_ms",  "archived_ms",   "outcome",
                                    "merge_method", "merged_ms", "lines_added", "lines_removed", "merge_commit"};

// The index refers to the select list of kSelectLayer, whichever statement is running: 2 with "an
// integer" gives "layers.created_ms does not hold an integer".
Error wrong_type(int column, const char* wanted) {
  return Error{Error::Database{
      sqlite::Error{SQLITE_MISMATCH, fmt::format("layers.{} does not hold {}", kColumns[column], wanted)}}};
}

// A row written by hand or by a damaged file can hold anything; a value of
// the wrong type is an error rather than a silent conversion.
std::expected<std::optional<int64_t>, Error> read_int(const sqlite::Statement& st, int column) {
  // NULL is tested first, since it is not an integer either and would otherwise be reported as a
  // wrong type.
  if (st.is_null(column)) return std::nullopt;
  if (!st.is_integer(column)) return std::unexpected(wrong_type(column, "an integer"));
  return st.int64(column);
}

std::expected<std::optional<std::string>, Error> read_text(const sqlite::Statement& st, int column) {
  if (st.is_null(column)) return std::nullopt;
  if (!st.is_text(column)) return std::unexpected(wrong_type(column, "a text"));
  return std::string(st.text(column));
}

// Only values below 0 change: -3 becomes 0, 7 stays 7, and NULL stays absent rather than turning
// into 0.
std::expected<std::optional<uint64_t>, Error> read_count(const sqlite::Statement& st, int column) {
  auto value = TRY(read_int(st, column));
  if (!value) return std::nullopt;
  return *value < 0 ? uint64_t{0} : static_cast<uint64_t>(*value);
}

}  // namespace

std::expected<void, Error> Db::upsert_layer(const Layer& layer) {
  auto st = TRY(conn_.cached(kUpsertLayer));
  st.bind(1, layer.project_id)
      .bind(2, layer.layer_id)
      .bind(3, layer.kind)
      .bind(4, layer.name)
      .bind(5, layer.created_ms)
      .bind(6, layer.archived_ms)
      .bind(7, layer.outcome)
      .bind(8, layer.merge_method)
      .bind(9, layer.merged_ms)
      .bind(10, internal::clamp_count(layer.lines_added))
      .bind(11, internal::clamp_count(layer.lines_removed))
      .bind(12, layer.merge_commit);
  TRY(st.run());
  return {};
}

std::expected<std::optional<Layer>, Error> Db::layer(std::string_view project_id, std::string_view layer_id) {
  auto st = TRY(conn_.cached(kSelectLayer));
  st.bind(1, project_id).bind(2, layer_id);
  // One step is enough: the pair is the conflict target of kUpsertLayer, which SQLite accepts only
  // over a unique key, so at most one row matches. Finding none is a success that holds nullopt,
  // not an error.
  if (!TRY(st.step())) return std::nullopt;
  auto kind = TRY(read_text(st, 0));
  // The kind is the one selected column whose field is not optional, so a NULL here is an error,
  // while in the columns below it means absent.
  if (!kind) return std::unexpected(wrong_type(0, "a text"));
  Layer out;
  out.project_id = std::string(project_id);
  out.layer_id = std::string(layer_id);
  out.kind = std::move(*kind);
  out.name = TRY(read_text(st, 1));
  out.created_ms = TRY(read_int(st, 2));
  out.archived_ms = TRY(read_int(st, 3));
  out.outcome = TRY(read_text(st, 4));
  out.merge_method = TRY(read_text(st, 5));
  out.merged_ms = TRY(read_int(st, 6));
  out.lines_added = TRY(read_count(st, 7));
  out.lines_removed = TRY(read_count(st, 8));
  out.merge_commit = TRY(read_text(st, 9));
  return out;
}

std::expected<std::vector<LayerClaim>, Error> Db::claims() {
  auto st =
      TRY(conn_.cached("SELECT project_id, layer_id, merge_commit FROM layers WHERE merge_commit IS NOT NULL "
                       "ORDER BY project_id, layer_id"));
  std::vector<LayerClaim> out;
  while (TRY(st.step())) {
    // Position 2 of this statement is merge_commit, which is entry 9 of kColumns; passing 2 on
    // would name created_ms in the error.
    if (!st.is_text(2)) return std::unexpected(wrong_type(9, "a text"));
    out.push_back(LayerClaim{std::string(st.text(0)), std::string(st.text(1)), std::string(st.text(2))});
  }
  return out;
}

}  // namespace usage_db

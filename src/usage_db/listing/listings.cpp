// The export's listings: every stored call, task, layer and daily group of
// one project or of all.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/listing/readers.h"

namespace usage_db {

namespace exports = usage_stats::exports;

namespace {

// Each listing lets a row through when ?1 is NULL (all projects) or when
// its project id is ?1, byte for byte.
const std::string kCalls =
    fmt::format("SELECT {} FROM calls WHERE ?1 IS NULL OR project_id = ?1 ORDER BY at_ms, key", kCallColumns);

const std::string kTasks = fmt::format(
    "SELECT {} FROM tasks WHERE ?1 IS NULL OR project_id = ?1 ORDER BY coalesce(created_ms, started_ms), task_key",
    kTaskColumns);

// Every call and task of a layer counts, whatever its time; a layer whose
// calls all lack a cost has none (sum() of NULLs is NULL).
constexpr std::string_view kLayers =
    "SELECT l.project_id, l.layer_id, l.kind, l.name, l.outcome, l.merged_ms, l.lines_added, l.lines_removed, "
    "(SELECT count(*) FROM tasks t WHERE t.project_id = l.project_id AND t.layer_id = l.layer_id), "
    "coalesce(sum(c.input), 0), coalesce(sum(c.output), 0), coalesce(sum(c.cache_read), 0), "
    "coalesce(sum(c.cache_write_short + c.cache_write_long + c.cache_write_unknown), 0), sum(c.cost_usd) "
    "FROM layers l LEFT JOIN calls c ON c.project_id = l.project_id AND c.layer_id = l.layer_id "
    "WHERE ?1 IS NULL OR l.project_id = ?1 "
    "GROUP BY l.project_id, l.layer_id ORDER BY l.project_id, l.layer_id";

// Canvases stay apart as groups but are not a column; rows in and out of
// the shares are summed together.
constexpr std::string_view kDaily =
    "SELECT day, project_id, layer_id, role, agent, model, status_class, is_rework, sum(calls), sum(input), "
    "sum(output), sum(cache_read), sum(cache_write), sum(reasoning), sum(cost_usd), sum(cost_unknown_tokens), "
    "sum(approx_tokens) FROM daily WHERE ?1 IS NULL OR project_id = ?1 "
    "GROUP BY day, project_id, canvas_id, layer_id, role, agent, model, status_class, is_rework "
    "ORDER BY day, project_id, layer_id, role, agent, model, status_class, is_rework";

template <typename Row>
std::expected<std::vector<Row>, Error> list(sqlite::Connection& conn, std::string_view sql,
                                            const std::optional<std::string>& project,
                                            std::expected<Row, Error> (*read)(const sqlite::Statement&)) {
  // Prepared afresh: exports are rare and their texts would only fill the
  // cache.
  auto st = TRY(conn.prepare(sql));
  st.bind(1, project);
  std::vector<Row> out;
  while (TRY(st.step())) out.push_back(TRY(read(st)));
  return out;
}

}  // namespace

std::expected<std::vector<exports::CallRow>, Error> Db::calls(const std::optional<std::string>& project) {
  return list(conn_, kCalls, project, call_row);
}

std::expected<std::vector<exports::TaskRow>, Error> Db::tasks(const std::optional<std::string>& project) {
  return list(conn_, kTasks, project, task_row);
}

std::expected<std::vector<exports::LayerRow>, Error> Db::layers(const std::optional<std::string>& project) {
  return list(conn_, kLayers, project, layer_row);
}

std::expected<std::vector<exports::DailyRow>, Error> Db::daily(const std::optional<std::string>& project) {
  return list(conn_, kDaily, project, daily_row);
}

std::expected<exports::Export, Error> Db::export_rows(const std::optional<std::string>& project) {
  exports::Export out;
  out.price_version = prices_.version;
  out.calls = TRY(calls(project));
  out.tasks = TRY(tasks(project));
  out.layers = TRY(layers(project));
  out.daily = TRY(daily(project));
  return out;
}

}  // namespace usage_db

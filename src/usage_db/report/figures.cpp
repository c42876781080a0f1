// The report's figures that come from their own queries: layers, tasks and
// Copilot's own counts.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/internal/columns.h"
#include "usage_db/listing/readers.h"
#include "usage_stats/facts/fact.h"

namespace usage_db {

namespace exports = usage_stats::exports;
namespace facts = usage_stats::facts;

namespace {

// The roles of each layer (project, layer id), most tokens first.
using RoleLists = report::internal::KeyMap<2, std::vector<report::RoleTokens>>;

RoleLists role_lists(const report::LayerRoles& layer_roles) {
  RoleLists out;
  for (const auto& [key, tokens] : layer_roles) {
    report::internal::entry<2>(out, {key[0], key[1]}).push_back({key[2], tokens});
  }
  for (auto& [key, roles] : out) {
    // Walked in key order, so equal tokens are already by role.
    std::stable_sort(roles.begin(), roles.end(),
                     [](const report::RoleTokens& a, const report::RoleTokens& b) { return a.tokens > b.tokens; });
  }
  return out;
}

// A layer's tasks count in a range by their start, else their creation.
constexpr std::string_view kLayers =
    "SELECT l.project_id, l.layer_id, l.kind, l.name, l.outcome, l.merged_ms, l.lines_added, l.lines_removed, "
    "l.merge_method, (SELECT count(*) FROM tasks t WHERE t.project_id = l.project_id AND t.layer_id = l.layer_id "
    "AND coalesce(t.started_ms, t.created_ms) BETWEEN ?2 AND ?3) "
    "FROM layers l WHERE ?1 IS NULL OR l.project_id = ?1 ORDER BY l.project_id, l.layer_id";

void fill_usage(report::LayerStat& stat, const report::LayerSum* sum) {
  exports::LayerRow& row = stat.row;
  if (sum == nullptr) {
    row.cost_usd = 0.0;
    return;
  }
  const report::Amount& a = sum->amount;
  row.input = a.input;
  row.output = a.output;
  row.cache_read = a.cache_read;
  row.cache_write = a.cache_write();
  stat.approx_tokens = sum->approx_tokens;
  stat.cost_unknown_tokens = a.cost_unknown_tokens;
  // No cost at all when no token of the layer has a known price.
  uint64_t tokens = a.tokens();
  if (tokens > 0 && a.cost_unknown_tokens >= tokens) {
    row.cost_usd = std::nullopt;
  } else {
    row.cost_usd = a.cost_usd;
  }
}

std::optional<std::string> top_model(const report::TaskModels& task_models, std::string_view task_key) {
  auto it = task_models.find(task_key);
  if (it == task_models.end()) return std::nullopt;
  const std::string* best = nullptr;
  uint64_t most = 0;
  // By name, so that of equal tokens the first name stays.
  for (const auto& [model, tokens] : it->second) {
    if (best == nullptr || tokens > most) {
      best = &model;
      most = tokens;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

size_t context_band(double ratio) {
  if (ratio < 0.5) return 0;
  if (ratio < 0.8) return 1;
  if (ratio < 0.95) return 2;
  return 3;
}

}  // namespace

std::expected<void, Error> Db::report_layers(report::Report& r, const std::optional<std::string>& project,
                                             const report::ByLayer& by_layer, const report::LayerRoles& layer_roles) {
  RoleLists roles = role_lists(layer_roles);
  auto st = TRY(conn_.cached(kLayers));
  st.bind(1, project).bind(2, r.from_ms).bind(3, r.to_ms);
  while (TRY(st.step())) {
    internal::Columns c(st);
    report::LayerStat stat;
    exports::LayerRow& row = stat.row;
    row.project_id = c.text();
    row.layer_id = c.text();
    row.kind = c.text();
    row.name = c.opt_text();
    row.outcome = c.opt_text();
    std::optional<int64_t> merged_ms = c.opt_integer();
    if (merged_ms) row.merged = exports::Ms{*merged_ms};
    row.lines_added = c.opt_count();
    row.lines_removed = c.opt_count();
    stat.merge_method = c.opt_text();
    row.tasks = c.count();
    if (auto e = c.failure()) return std::unexpected(std::move(*e));

    report::internal::ViewKey<2> key{row.project_id, row.layer_id};
    auto found = by_layer.find(key);
    fill_usage(stat, found == by_layer.end() ? nullptr : &found->second);
    if (row.outcome == "merged" && merged_ms && r.from_ms <= *merged_ms && *merged_ms <= r.to_ms) {
      r.merged_layers += 1;
      r.merged_lines += row.lines_added.value_or(0) + row.lines_removed.value_or(0);
    }
    if (auto listed = roles.find(key); listed != roles.end()) stat.roles = listed->second;
    r.layers.push_back(std::move(stat));
  }
  return {};
}

std::expected<void, Error> Db::report_tasks(report::Report& r, const std::optional<std::string>& project,
                                            const report::TaskModels& task_models) {
  // A task of the range started in it, or, never taken up, was sent in it:
  // as the layers count theirs, so that every view counts the same tasks.
  static const std::string kStarted = std::string("SELECT ") + std::string(kTaskColumns) +
                                      " FROM tasks WHERE (?1 IS NULL OR project_id = ?1) AND started_ms BETWEEN ?2 AND "
                                      "?3 ORDER BY started_ms, task_key";
  static const std::string kNeverStarted = std::string("SELECT ") + std::string(kTaskColumns) +
                                           " FROM tasks WHERE (?1 IS NULL OR project_id = ?1) AND started_ms IS NULL "
                                           "AND created_ms BETWEEN ?2 AND ?3 ORDER BY created_ms, task_key";
  for (const std::string* listing : {&kStarted, &kNeverStarted}) {
    auto st = TRY(conn_.cached(*listing));
    st.bind(1, project).bind(2, r.from_ms).bind(3, r.to_ms);
    while (TRY(st.step())) {
      report::TaskStat stat{TRY(task_row(st)), std::nullopt};
      if (stat.row.peak_context_ratio) r.context_peaks[context_band(*stat.row.peak_context_ratio)] += 1;
      if (stat.row.compactions != 0) r.compacted_tasks += 1;
      stat.top_model = top_model(task_models, stat.row.task_key);
      r.tasks.push_back(std::move(stat));
    }
  }
  return {};
}

std::expected<void, Error> Db::report_copilot(report::Report& r, const std::optional<std::string>& project) {
  // A session's calls are few, a project's many: the "+" keeps the lookup
  // on the session's index, which the planner would otherwise trade for the
  // project's (it takes an index that leaves rows out for the smaller one).
  auto st = TRY(conn_.cached(
      "SELECT fact FROM facts WHERE type = 'vendor_total' AND at_ms BETWEEN ?1 AND ?2 AND (?3 IS NULL OR EXISTS "
      "(SELECT 1 FROM calls c WHERE c.session = facts.session AND +c.project_id = ?3))"));
  st.bind(1, r.from_ms).bind(2, r.to_ms).bind(3, project);
  while (TRY(st.step())) {
    // Counted for information only; a text that does not read adds nothing.
    auto envelope = facts::Envelope::decode(st.text(0));
    if (!envelope) continue;
    const auto* total = std::get_if<facts::VendorTotal>(&envelope->fact);
    if (total == nullptr || total->agent.agent != usage::Agent::CopilotCli) continue;
    r.copilot_credits_nano += total->credits_nano.value_or(0);
    r.copilot_premium_requests += total->premium_requests.value_or(0.0);
  }
  return {};
}

}  // namespace usage_db

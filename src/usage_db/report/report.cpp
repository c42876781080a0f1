// The statistics report: raw calls of the range and rolled-up daily groups
// of its days folded into one set of totals, with its figures.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/report/raw_days.h"

namespace usage_db {

namespace {

using report::Amount;

// One raw call with its outcome word: the task's status, "direct" for a
// direct task, or "between" for a call without a task row.
constexpr std::string_view kRawSelect =
    "SELECT c.day, coalesce(c.role, ''), coalesce(c.layer_id, ''), c.agent, coalesce(c.model, ''), c.class, "
    "c.is_rework, c.in_shares, c.cost_usd, c.input, c.output, c.cache_read, c.cache_write_short, "
    "c.cache_write_long, c.cache_write_unknown, c.reasoning, c.approx, c.session, c.task_key, c.peer_id, "
    "c.at_ms, c.kind = 'adjustment', "
    "CASE WHEN c.kind = 'adjustment' THEN 'adjustment' WHEN t.task_key IS NULL THEN 'between' "
    "WHEN t.kind = 'direct' THEN 'direct' ELSE t.status END, coalesce(c.project_id, '') "
    "FROM calls c LEFT JOIN tasks t ON t.task_key = c.task_key ";
enum Raw {
  kRawDay,
  kRawRole,
  kRawLayer,
  kRawAgent,
  kRawModel,
  kRawClass,
  kRawRework,
  kRawInShares,
  kRawCost,
  kRawInput,  // then the other six counts, reasoning last
  kRawApprox = kRawInput + 7,
  kRawSession,
  kRawTaskKey,
  kRawPeer,
  kRawAt,
  kRawIsAdjustment,
  kRawOutcome,
  kRawProject,
};

// Two texts rather than "?3 IS NULL OR ...", so that one project's report
// reads through the (project_id, at_ms) index. In time order, the order of
// the index, so that a day's calls come together and in the same order
// whether the range starts with the day or inside it.
const std::string kRawAll = std::string(kRawSelect) + "WHERE c.at_ms BETWEEN ?1 AND ?2 ORDER BY c.at_ms";
const std::string kRawOfProject =
    std::string(kRawSelect) + "WHERE c.project_id = ?3 AND c.at_ms BETWEEN ?1 AND ?2 ORDER BY c.at_ms";
// The day of the view's last call before a time, and of its first after one:
// whether a range's first and last days are whole in it.
constexpr std::string_view kDayBeforeAll = "SELECT day FROM calls WHERE at_ms < ?1 ORDER BY at_ms DESC LIMIT 1";
constexpr std::string_view kDayBeforeOfProject =
    "SELECT day FROM calls WHERE project_id = ?2 AND at_ms < ?1 ORDER BY at_ms DESC LIMIT 1";
constexpr std::string_view kDayAfterAll = "SELECT day FROM calls WHERE at_ms > ?1 ORDER BY at_ms LIMIT 1";
constexpr std::string_view kDayAfterOfProject =
    "SELECT day FROM calls WHERE project_id = ?2 AND at_ms > ?1 ORDER BY at_ms LIMIT 1";

// Groups by project as well, since a layer's rolled-up usage must stay
// with its project (see ByLayer), and by canvas, which the fold adds up
// again. With in_shares fixed such a group is one row of the table's key,
// so the rows are read as they stand, in the key's order (the order the
// groups came in when the database summed them, so the report's sums are
// the same), without an aggregate stepped per row.
constexpr std::string_view kDailySelect =
    "SELECT day, role, layer_id, agent, model, status_class, is_rework, project_id, input, output, cache_read, "
    "cache_write, reasoning, cost_usd, cost_unknown_tokens, approx_tokens FROM daily "
    "WHERE in_shares = 1 AND day BETWEEN ?1 AND ?2 ";
constexpr std::string_view kDailyOrder =
    " ORDER BY day, project_id, canvas_id, layer_id, role, agent, model, status_class, is_rework";
enum Daily {
  kDailyDay,
  kDailyRole,
  kDailyLayer,
  kDailyAgent,
  kDailyModel,
  kDailyClass,
  kDailyRework,
  kDailyProject,
  kDailyInput,
  kDailyOutput,
  kDailyCacheRead,
  kDailyCacheWrite,
  kDailyReasoning,
  kDailyCost,
  kDailyCostUnknown,
  kDailyApprox,
};

// Rolled-up calls outside the shares (side calls, calls outside every
// terminal) count only in `outside`, as they did while they were raw: a
// day's figures do not change when retention rolls it up.
constexpr std::string_view kDailyOutside =
    "SELECT sum(input), sum(output), sum(cache_read), sum(cache_write), sum(reasoning), sum(cost_usd), "
    "sum(cost_unknown_tokens) FROM daily WHERE in_shares = 0 AND day BETWEEN ?1 AND ?2";
const std::string kDailyOutsideOfProject = std::string(kDailyOutside) + " AND project_id = ?3";

const std::string kDailyAll = std::string(kDailySelect) + std::string(kDailyOrder);
const std::string kDailyOfProject = std::string(kDailySelect) + "AND project_id = ?3" + std::string(kDailyOrder);

uint64_t count_at(const sqlite::Statement& st, int column) {
  int64_t v = st.int64(column);
  return v < 0 ? 0 : static_cast<uint64_t>(v);
}

// The texts a raw call is broken down by, and its rework flag, as one key:
// each text after its length, so that no text can run into the next.
class GroupKey {
 public:
  void clear() { bytes_.clear(); }
  void add(std::string_view text) {
    auto n = static_cast<uint32_t>(text.size());
    bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
    bytes_.append(text);
  }
  void add(bool flag) { bytes_.push_back(flag ? '1' : '0'); }
  const std::string& bytes() const { return bytes_; }

  // Reads the key back in the order it was made.
  class Reader {
   public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    std::string_view text() {
      uint32_t n = 0;
      std::memcpy(&n, rest_.data(), sizeof n);
      std::string_view out = rest_.substr(sizeof n, n);
      rest_.remove_prefix(sizeof n + n);
      return out;
    }
    bool flag() { return rest_.front() == '1'; }

   private:
    std::string_view rest_;
  };

 private:
  std::string bytes_;
};

using report::DayFold;
using report::GroupSum;

// Folds the current raw call row into its day.
void fold_row(const sqlite::Statement& st, DayFold& day, report::internal::TextHashMap<size_t>& groups, GroupKey& key) {
  Amount a;
  a.input = count_at(st, kRawInput);
  a.output = count_at(st, kRawInput + 1);
  a.cache_read = count_at(st, kRawInput + 2);
  a.cache_write_short = count_at(st, kRawInput + 3);
  a.cache_write_long = count_at(st, kRawInput + 4);
  a.cache_write_unknown = count_at(st, kRawInput + 5);
  a.reasoning = count_at(st, kRawInput + 6);
  const bool priced = !st.is_null(kRawCost);
  if (priced) {
    a.cost_usd = st.real(kRawCost);
  } else {
    a.cost_unknown_tokens = a.tokens();
  }
  const bool adjustment = st.int64(kRawIsAdjustment) != 0;
  if (!adjustment && !st.is_null(kRawPeer)) {
    report::internal::entry(day.peer_times, st.text(kRawPeer)).push_back(st.int64(kRawAt));
  }
  if (st.int64(kRawInShares) == 0) {
    Amount counts = a;
    counts.cost_usd = 0;
    day.outside += counts;
    if (priced) day.outside_costs.push_back(a.cost_usd);
    return;
  }
  std::string_view agent = st.text(kRawAgent);
  std::string_view model = st.text(kRawModel);
  if (!adjustment) {
    std::pair<std::string_view, std::string_view> session{agent, st.text(kRawSession)};
    if (!day.sessions.contains(session)) day.sessions.emplace(session.first, session.second);
    if (!st.is_null(kRawTaskKey) && !model.empty()) {
      auto& models = report::internal::entry(day.task_models, st.text(kRawTaskKey));
      auto it = models.find(model);
      if (it == models.end()) it = models.emplace(std::string(model), 0).first;
      it->second += a.tokens();
    }
  }
  key.clear();
  key.add(st.text(kRawDay));
  key.add(st.text(kRawProject));
  key.add(st.text(kRawRole));
  key.add(st.text(kRawLayer));
  key.add(agent);
  key.add(model);
  key.add(st.text(kRawClass));
  key.add(st.is_null(kRawOutcome) ? std::string_view("between") : st.text(kRawOutcome));
  key.add(st.int64(kRawRework) != 0);
  auto found = groups.find(key.bytes());
  if (found == groups.end()) {
    found = groups.emplace(key.bytes(), day.groups.size()).first;
    day.groups.emplace_back(key.bytes(), GroupSum{});
  }
  GroupSum& group = day.groups[found->second].second;
  group.amount += a;
  group.approx_tokens += count_at(st, kRawApprox);
}

// Adds a day to the report's running sums, as reading its rows would have.
void take_day(const DayFold& day, report::internal::TextHashMap<GroupSum>& groups, report::Folded& f) {
  // A group's key holds its day: each is new here, and comes in the order
  // of its first call, as reading the rows would have made it.
  for (const auto& [bytes, group] : day.groups) {
    auto [it, added] = groups.try_emplace(bytes, group);
    if (added) continue;
    // The same day again after another (a day function that changed).
    it->second.amount += group.amount;
    it->second.approx_tokens += group.approx_tokens;
  }
  f.outside += day.outside;
  for (double cost : day.outside_costs) f.outside.cost_usd += cost;
  for (const auto& session : day.sessions) {
    if (!f.sessions.contains(session)) f.sessions.insert(session);
  }
  for (const auto& [task, models] : day.task_models) {
    auto& into = report::internal::entry(f.task_models, task);
    for (const auto& [model, tokens] : models) {
      auto it = into.find(model);
      if (it == into.end()) it = into.emplace(model, 0).first;
      it->second += tokens;
    }
  }
  for (const auto& [peer, times] : day.peer_times) {
    auto& into = report::internal::entry(f.peer_times, peer);
    into.insert(into.end(), times.begin(), times.end());
  }
}

// The day of the view's call next to `at_ms` (before it, or after it).
std::expected<std::optional<std::string>, Error> day_next_to(sqlite::Connection& conn,
                                                             const std::optional<std::string>& project, int64_t at_ms,
                                                             bool before) {
  std::string_view sql =
      before ? (project ? kDayBeforeOfProject : kDayBeforeAll) : (project ? kDayAfterOfProject : kDayAfterAll);
  auto st = TRY(conn.cached(sql));
  st.bind(1, at_ms);
  if (project) st.bind(2, *project);
  if (!TRY(st.step())) return std::nullopt;
  return std::string(st.text(0));
}

// The raw calls of the range, day by day in time order: a day kept whole
// from an earlier report is taken as kept, any other is read and, when the
// range holds all of it, kept for the next report.
std::expected<void, Error> fold_raw_calls(sqlite::Connection& conn, report::RawDays& kept,
                                          const std::optional<std::string>& project, int64_t from_ms, int64_t to_ms,
                                          report::Folded& f) {
  TRY(kept.catch_up(conn));
  auto st = TRY(conn.cached(project ? kRawOfProject : kRawAll));
  auto start_at = [&](int64_t at_ms) -> std::expected<bool, Error> {
    st.reset();
    st.bind(1, at_ms).bind(2, to_ms);
    if (project) st.bind(3, *project);
    return TRY(st.step());
  };
  // Calls that share every text of the breakdowns are summed first and
  // folded once per group: a year of calls makes a few thousand groups.
  report::internal::TextHashMap<GroupSum> groups;
  report::internal::TextHashMap<size_t> day_groups;
  GroupKey key;
  bool more = TRY(start_at(from_ms));
  bool first_day = true;
  while (more) {
    std::string day(st.text(kRawDay));
    const int64_t first_ms = st.int64(kRawAt);
    if (const DayFold* whole = kept.find(project, day);
        whole != nullptr && whole->first_ms == first_ms && whole->last_ms <= to_ms) {
      take_day(*whole, groups, f);
      first_day = false;
      if (whole->last_ms == to_ms) break;
      more = TRY(start_at(whole->last_ms + 1));
      continue;
    }
    bool whole_start = true;
    if (first_day) whole_start = TRY(day_next_to(conn, project, first_ms, true)) != day;
    first_day = false;
    DayFold fold;
    fold.first_ms = first_ms;
    day_groups.clear();
    do {
      fold.last_ms = st.int64(kRawAt);
      fold_row(st, fold, day_groups, key);
      more = TRY(st.step());
    } while (more && st.text(kRawDay) == day);
    // Stopped by another day's call, or by the range's end.
    bool whole_end = more || TRY(day_next_to(conn, project, to_ms, false)) != day;
    take_day(fold, groups, f);
    if (whole_start && whole_end) kept.keep(project, day, std::move(fold));
  }
  for (const auto& [bytes, group] : groups) {
    GroupKey::Reader k(bytes);
    report::FoldRow row{.day = k.text(),
                        .project = k.text(),
                        .role = k.text(),
                        .layer = k.text(),
                        .agent = k.text(),
                        .model = k.text(),
                        .status_class = k.text(),
                        .amount = group.amount,
                        .approx_tokens = group.approx_tokens};
    std::string_view outcome = k.text();
    row.is_rework = k.flag();
    report::plus(f.by_outcome, outcome, group.amount);
    f.add(row);
  }
  return {};
}

std::expected<void, Error> fold_daily_groups(sqlite::Connection& conn, const std::optional<std::string>& project,
                                             const std::string& first_day, const std::string& last_day,
                                             report::Folded& f) {
  auto st = TRY(conn.cached(project ? kDailyOfProject : kDailyAll));
  st.bind(1, first_day).bind(2, last_day);
  if (project) st.bind(3, *project);
  while (TRY(st.step())) {
    Amount a;
    a.input = count_at(st, kDailyInput);
    a.output = count_at(st, kDailyOutput);
    a.cache_read = count_at(st, kDailyCacheRead);
    // The roll-up keeps one total of cache writes, whatever their lifetime.
    a.cache_write_unknown = count_at(st, kDailyCacheWrite);
    a.reasoning = count_at(st, kDailyReasoning);
    a.cost_usd = std::max(st.real(kDailyCost), 0.0);
    a.cost_unknown_tokens = count_at(st, kDailyCostUnknown);
    f.add(report::FoldRow{.day = st.text(kDailyDay),
                          .project = st.text(kDailyProject),
                          .role = st.text(kDailyRole),
                          .layer = st.text(kDailyLayer),
                          .agent = st.text(kDailyAgent),
                          .model = st.text(kDailyModel),
                          .status_class = st.text(kDailyClass),
                          .amount = a,
                          .approx_tokens = count_at(st, kDailyApprox),
                          .is_rework = st.int64(kDailyRework) != 0});
  }
  return {};
}

std::expected<void, Error> fold_daily_outside(sqlite::Connection& conn, const std::optional<std::string>& project,
                                              const std::string& first_day, const std::string& last_day,
                                              report::Folded& f) {
  auto st = TRY(conn.cached(project ? kDailyOutsideOfProject : kDailyOutside));
  st.bind(1, first_day).bind(2, last_day);
  if (project) st.bind(3, *project);
  if (!TRY(st.step())) return {};
  Amount a;
  a.input = count_at(st, 0);
  a.output = count_at(st, 1);
  a.cache_read = count_at(st, 2);
  a.cache_write_unknown = count_at(st, 3);
  a.reasoning = count_at(st, 4);
  a.cost_usd = std::max(st.real(5), 0.0);
  a.cost_unknown_tokens = count_at(st, 6);
  f.outside += a;
  return {};
}

std::vector<report::KeyAmount> listed(const report::ByText& map) {
  std::vector<report::KeyAmount> out;
  out.reserve(map.size());
  for (const auto& [key, amount] : map) out.push_back({key, amount});
  return out;
}

}  // namespace

std::expected<report::Report, Error> Db::report(const std::optional<std::string>& project, int64_t from_ms,
                                                int64_t to_ms) {
  TRY(ensure_cache());
  const int64_t rolled_up_through = TRY(meta_i64("rolled_up_through"));
  const bool raw_outcomes = from_ms >= rolled_up_through;

  report::Folded f;
  TRY(fold_raw_calls(conn_, *raw_days_, project, from_ms, to_ms, f));
  TRY(fold_daily_groups(conn_, project, day_of_(from_ms), day_of_(to_ms), f));
  TRY(fold_daily_outside(conn_, project, day_of_(from_ms), day_of_(to_ms), f));

  report::Report r;
  r.from_ms = from_ms;
  r.to_ms = to_ms;
  r.by_day = listed(f.by_day);
  r.by_role = listed(f.by_role);
  r.by_model.reserve(f.by_model.size());
  for (const auto& [key, amount] : f.by_model) r.by_model.push_back({key[0], key[1], amount});
  // The sheet's breakdown by layer id takes the projects' layers of one id
  // together; the layer list keeps them apart.
  report::ByText by_layer_id;
  for (const auto& [key, sum] : f.by_layer) report::plus(by_layer_id, key[1], sum.amount);
  r.by_layer = listed(by_layer_id);
  // Before the roll-up point the outcome of rolled-up calls is no longer
  // known; their status classes cover raw and rolled-up usage alike.
  r.by_outcome = listed(raw_outcomes ? f.by_outcome : f.by_class);
  r.periods = TRY(periods());
  r.coverage = TRY(coverage());
  r.total = f.total;
  r.waste = f.waste;
  r.rework = f.rework;
  r.direct = f.direct;
  r.no_result = f.no_result;
  r.adjustment = f.adjustment;
  r.approx_tokens = f.approx_tokens;
  r.outside = f.outside;
  r.sessions = f.sessions.size();
  r.rolled_up_through = rolled_up_through;
  r.raw_outcomes = raw_outcomes;

  TRY(scope_coverage(r, project));
  TRY(report_layers(r, project, f.by_layer, f.layer_roles));
  TRY(report_tasks(r, project, f.task_models));
  for (auto& [peer, times] : f.peer_times) std::sort(times.begin(), times.end());
  report_turns(r, project, f.peer_times);
  TRY(report_copilot(r, project));
  return r;
}

std::expected<void, Error> Db::scope_coverage(report::Report& r, const std::optional<std::string>& project) {
  auto& gaps = r.coverage.gaps;
  std::erase_if(gaps, [&](const usage_stats::facts::Gap& g) { return g.from_ms > r.to_ms || g.to_ms < r.from_ms; });
  // A host without logs is named for a range only when its terminals (of
  // the project) had turns in it. The prefix is compared by its length, so
  // "%" or "_" in a project id match only themselves.
  auto st = TRY(conn_.cached(
      "SELECT DISTINCT coalesce(h.name, h.host_id) AS shown FROM hosts h WHERE h.logs_off <> 0 AND EXISTS "
      "(SELECT 1 FROM facts f WHERE f.host_id = h.host_id AND f.type = 'turn' AND f.at_ms BETWEEN ?1 AND ?2 "
      "AND (?3 IS NULL OR substr(f.peer_id, 1, length(?3)) = ?3)) ORDER BY shown"));
  st.bind(1, r.from_ms).bind(2, r.to_ms);
  if (project) st.bind(3, *project + ":");
  std::vector<std::string> logs_off;
  while (TRY(st.step())) logs_off.emplace_back(st.text(0));
  r.coverage.logs_off = std::move(logs_off);
  if (r.from_ms >= r.rolled_up_through) r.coverage.late_calls = 0;
  return {};
}

}  // namespace usage_db

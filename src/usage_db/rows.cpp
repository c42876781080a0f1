#include "usage_db/rows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <optional>
#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "usage_db/internal/numbers.h"
#include "usage_db/internal/stored_call.h"

namespace usage_db {

namespace facts = usage_stats::facts;

namespace {

// The columns a fact other than a call is found by.
struct FactColumns {
  std::optional<std::string> peer_id;
  std::optional<std::string> session;
  int64_t at_ms = 0;
};

FactColumns columns_of(const facts::Fact& fact) {
  return std::visit(
      [](const auto& f) -> FactColumns {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, facts::VendorTotal> || std::is_same_v<T, facts::CompactionFact> ||
                      std::is_same_v<T, facts::UncountedFact>) {
          return {std::nullopt, f.session, f.at_ms};
        } else if constexpr (std::is_same_v<T, facts::Binding>) {
          return {f.peer_id, f.session, f.at_ms};
        } else if constexpr (std::is_same_v<T, facts::Peer> || std::is_same_v<T, facts::PeerClosed> ||
                             std::is_same_v<T, facts::Prompt>) {
          return {f.peer_id, std::nullopt, f.at_ms};
        } else if constexpr (std::is_same_v<T, facts::Turn>) {
          return {f.peer_id, std::nullopt, f.start_ms};
        } else if constexpr (std::is_same_v<T, facts::TaskEvent>) {
          return {f.recipient, std::nullopt, f.at_ms};
        } else if constexpr (std::is_same_v<T, facts::Gap>) {
          return {std::nullopt, std::nullopt, f.from_ms};
        } else {
          return {std::nullopt, std::nullopt, f.at_ms};  // a call: never stored here
        }
      },
      static_cast<const facts::FactVariant&>(fact));
}

constexpr std::string_view kInsertFact =
    "INSERT INTO facts (key, type, host_id, peer_id, session, at_ms, fact) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (key) DO NOTHING";

// A vendor's total grows while its run goes on: the latest one stands.
constexpr std::string_view kUpsertVendorTotal =
    "INSERT INTO facts (key, type, host_id, peer_id, session, at_ms, fact) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (key) DO UPDATE SET at_ms = excluded.at_ms, fact = excluded.fact "
    "WHERE excluded.at_ms > facts.at_ms";

// A turn its terminal showed interrupted after its program said it ended
// stands as interrupted: that copy replaces a done one, never the reverse.
constexpr std::string_view kUpsertTurn =
    "INSERT INTO facts (key, type, host_id, peer_id, session, at_ms, fact) VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (key) DO UPDATE SET fact = excluded.fact "
    "WHERE json_extract(excluded.fact, '$.ended') = 'interrupted' "
    "AND json_extract(facts.fact, '$.ended') IS NOT 'interrupted'";

}  // namespace

std::expected<bool, Error> insert_fact(sqlite::Connection& conn, std::string_view host_id, const facts::Fact& fact) {
  if (std::holds_alternative<facts::Call>(fact)) return false;
  FactColumns cols = columns_of(fact);
  std::string line = facts::Envelope{1, fact}.encode();
  const bool vendor_total = std::holds_alternative<facts::VendorTotal>(fact);
  const bool turn = std::holds_alternative<facts::Turn>(fact);
  auto st = TRY(conn.cached(vendor_total ? kUpsertVendorTotal : turn ? kUpsertTurn : kInsertFact));
  st.bind(1, fact.key())
      .bind(2, fact.type_word())
      .bind(3, host_id)
      .bind(4, cols.peer_id)
      .bind(5, cols.session)
      .bind(6, cols.at_ms)
      .bind(7, line);
  TRY(st.run());
  return conn.changes() > 0;
}

facts::Call merge_call(const facts::Call& stored, const facts::Call& later) {
  facts::Call merged = stored;
  auto& c = merged.counts;
  const auto& n = later.counts;
  c.input = std::max(c.input, n.input);
  c.output = std::max(c.output, n.output);
  c.cache_read = std::max(c.cache_read, n.cache_read);
  c.cache_write_short = std::max(c.cache_write_short, n.cache_write_short);
  c.cache_write_long = std::max(c.cache_write_long, n.cache_write_long);
  c.cache_write_unknown = std::max(c.cache_write_unknown, n.cache_write_unknown);
  c.reasoning = std::max(c.reasoning, n.reasoning);
  merged.web_search_requests = std::max(stored.web_search_requests, later.web_search_requests);
  merged.web_fetch_requests = std::max(stored.web_fetch_requests, later.web_fetch_requests);
  // An absent count is below every present one, which std::optional's
  // ordering already says.
  merged.tool_calls = std::max(stored.tool_calls, later.tool_calls);
  if (!merged.duration_ms) merged.duration_ms = later.duration_ms;
  if (later.status != facts::Status::Ok) merged.status = later.status;
  if (later.kind != facts::Kind::Call) merged.kind = later.kind;
  return merged;
}

namespace {

const std::string kStoredCall = fmt::format("SELECT {} FROM calls WHERE key = ?", internal::kStoredCallColumns);

#define USAGE_DB_CALL_COLUMNS                                                                                 \
  "calls (key, host_id, agent, session, model, at_ms, day, kind, status, input, output, cache_read, "      \
  "cache_write_short, cache_write_long, cache_write_unknown, reasoning, tool_calls, duration_ms, context_tokens, " \
  "context_window, fact) VALUES "

constexpr int kCallColumns = 21;

// On a stored key only the columns a merge can change are written; the
// cost goes when the counts changed, so that the call is priced again. A
// stored copy that did not read is replaced whole (?23), since the call is
// read back from its columns too.
constexpr std::string_view kUpsertCall = "INSERT INTO " USAGE_DB_CALL_COLUMNS
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21) "
    "ON CONFLICT (key) DO UPDATE SET status = excluded.status, kind = excluded.kind, input = excluded.input, "
    "output = excluded.output, cache_read = excluded.cache_read, cache_write_short = excluded.cache_write_short, "
    "cache_write_long = excluded.cache_write_long, cache_write_unknown = excluded.cache_write_unknown, "
    "reasoning = excluded.reasoning, tool_calls = excluded.tool_calls, duration_ms = excluded.duration_ms, "
    "context_tokens = excluded.context_tokens, context_window = excluded.context_window, fact = excluded.fact, "
    "cost_usd = CASE WHEN ?22 THEN NULL ELSE cost_usd END, "
    "price_version = CASE WHEN ?22 THEN NULL ELSE price_version END, "
    "agent = CASE WHEN ?23 THEN excluded.agent ELSE agent END, "
    "session = CASE WHEN ?23 THEN excluded.session ELSE session END, "
    "model = CASE WHEN ?23 THEN excluded.model ELSE model END, "
    "at_ms = CASE WHEN ?23 THEN excluded.at_ms ELSE at_ms END, "
    "day = CASE WHEN ?23 THEN excluded.day ELSE day END";

// Most calls arrive once: they are tried as new rows first, many to a
// statement, which spares them the lookup of a stored copy and most of a
// statement's own cost.
constexpr size_t kMostNewCalls = 32;  // 672 values, below every build's limit

// OR IGNORE rather than ON CONFLICT: a statement that may abort halfway
// keeps a copy of every page it changes until it ends, which for many rows
// spilled into a temporary file. The values bound are never NULL where the
// table refuses one; were one, the merge of that call would fail on it.
std::string insert_new_calls_sql(size_t rows) {
  std::string sql = "INSERT OR IGNORE INTO " USAGE_DB_CALL_COLUMNS;
  for (size_t r = 0; r < rows; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (int c = 0; c < kCallColumns; ++c) sql += c == 0 ? "?" : ", ?";
    sql += ")";
  }
  return sql;
}

#undef USAGE_DB_CALL_COLUMNS

// The texts a call's row is bound with that the call does not hold; the
// statement takes them without a copy, so they live as long as it runs.
struct CallTexts {
  std::string day;
  std::string json;
};

CallTexts texts_of(const facts::Call& call, const DayOf& day_of) {
  return {day_of(call.at_ms), internal::stored_call_text(call)};
}

// Binds the row's 21 values from parameter first + 1 on, the texts as views
// of the call, the host id and `texts`.
void bind_call(sqlite::Statement& st, int first, std::string_view host_id, const facts::Call& call,
               const CallTexts& texts) {
  using internal::clamp_count;
  const auto& n = call.counts;
  st.bind_view(first + 1, call.key)
      .bind_view(first + 2, host_id)
      .bind_view(first + 3, facts::agent_word(call.agent))
      .bind_view(first + 4, call.session)
      .bind(first + 6, call.at_ms)
      .bind_view(first + 7, texts.day)
      .bind_view(first + 8, json::wire_name(call.kind))
      .bind_view(first + 9, json::wire_name(call.status))
      .bind(first + 10, clamp_count(n.input))
      .bind(first + 11, clamp_count(n.output))
      .bind(first + 12, clamp_count(n.cache_read))
      .bind(first + 13, clamp_count(n.cache_write_short))
      .bind(first + 14, clamp_count(n.cache_write_long))
      .bind(first + 15, clamp_count(n.cache_write_unknown))
      .bind(first + 16, clamp_count(n.reasoning))
      .bind(first + 17, clamp_count(call.tool_calls))
      .bind(first + 18, clamp_count(call.duration_ms))
      .bind(first + 19, clamp_count(call.context_tokens))
      .bind(first + 20, clamp_count(call.context_window))
      .bind_view(first + 21, texts.json);
  if (call.model) {
    st.bind_view(first + 5, *call.model);
  } else {
    st.bind_null(first + 5);
  }
}

// Inserts those of `calls` whose key is not stored yet, and answers for
// each whether it was inserted (Added, or Changed where its id may be
// anywhere) or not (Unchanged). Of several calls with one new key only the
// first is.
std::expected<StoredCalls, Error> insert_new_calls(sqlite::Connection& conn, std::string_view host_id,
                                                         std::span<const facts::Call* const> calls,
                                                         const DayOf& day_of) {
  static const std::array<std::string, 6> kSql = [] {
    std::array<std::string, 6> sql;
    for (size_t i = 0; i < sql.size(); ++i) sql[i] = insert_new_calls_sql(kMostNewCalls >> i);
    return sql;
  }();
  constexpr size_t kOne = 5;  // the statement of one row
  StoredCalls stored{.each = std::vector<CallStored>(calls.size(), CallStored::Unchanged)};
  if (calls.empty()) return stored;
  // A new row's id is one above the largest, until the largest id there
  // can be: the rows a statement inserted are those above the largest
  // before it.
  int64_t last_id = 0;
  {
    auto st = TRY(conn.cached("SELECT coalesce(max(id), 0) FROM calls"));
    if (TRY(st.step())) last_id = st.int64(0);
  }
  stored.ids_above = last_id;
  std::vector<CallTexts> texts;
  texts.reserve(kMostNewCalls);
  std::vector<std::string> added_keys;
  size_t done = 0;
  while (done < calls.size()) {
    // The largest statement that the calls left fill; one row at a time
    // where the ids might not follow on.
    size_t size_index = 0;
    while ((kMostNewCalls >> size_index) > calls.size() - done) ++size_index;
    // Past the largest id SQLite picks new ones at random.
    const bool ids_follow = last_id <= INT64_MAX - static_cast<int64_t>(kMostNewCalls);
    if (!ids_follow) size_index = kOne;
    const CallStored added_as = ids_follow ? CallStored::Added : CallStored::Changed;
    const size_t rows = kMostNewCalls >> size_index;
    const auto chunk = calls.subspan(done, rows);
    texts.clear();
    for (const facts::Call* call : chunk) texts.push_back(texts_of(*call, day_of));
    int64_t added = 0;
    {
      auto st = TRY(conn.cached(kSql[size_index]));
      for (size_t r = 0; r < rows; ++r)
        bind_call(st, static_cast<int>(r) * kCallColumns, host_id, *chunk[r], texts[r]);
      TRY(st.run());
      added = conn.changes();
    }
    if (added == static_cast<int64_t>(rows)) {
      std::fill_n(stored.each.begin() + static_cast<ptrdiff_t>(done), rows, added_as);
    } else if (added > 0) {
      // Some keys were stored: the keys of the new rows tell which.
      added_keys.clear();
      {
        auto st = TRY(conn.cached("SELECT key FROM calls WHERE id > ?"));
        st.bind(1, last_id);
        while (TRY(st.step())) added_keys.emplace_back(st.text(0));
      }
      std::sort(added_keys.begin(), added_keys.end());
      for (size_t r = 0; r < rows; ++r) {
        // Each key is there once, for the first of the chunk's calls with it.
        auto found = std::lower_bound(added_keys.begin(), added_keys.end(), chunk[r]->key);
        if (found == added_keys.end() || *found != chunk[r]->key) continue;
        stored.each[done + r] = added_as;
        added_keys.erase(found);
      }
    }
    if (last_id < INT64_MAX) last_id += added;
    done += rows;
  }
  return stored;
}

// The merge of a call whose key is stored: what upsert_call does once the
// call was not new.
std::expected<bool, Error> merge_stored_call(sqlite::Connection& conn, std::string_view host_id,
                                             const facts::Call& call, const DayOf& day_of) {
  facts::Call merged = call;
  bool counts_changed = true;
  bool replaced = false;
  {
    auto st = TRY(conn.cached(kStoredCall));
    st.bind(1, call.key);
    if (TRY(st.step())) {
      // A stored copy that does not read would refuse every later batch
      // holding this call, and so stop the host's pulls for good: the new
      // copy takes its place instead.
      auto stored = internal::read_stored_call(st, 0);
      if (stored) {
        merged = merge_call(*stored, call);
        if (merged == *stored) return false;
        counts_changed = merged.counts != stored->counts;
      } else {
        spdlog::warn("usage statistics: unreadable stored call replaced ({})", stored.error().text());
        replaced = true;
      }
    }
  }
  const CallTexts texts = texts_of(merged, day_of);
  auto st = TRY(conn.cached(kUpsertCall));
  bind_call(st, 0, host_id, merged, texts);
  TRY(st.bind(22, int64_t{counts_changed ? 1 : 0}).bind(23, int64_t{replaced ? 1 : 0}).run());
  return true;
}

}  // namespace

std::expected<StoredCalls, Error> upsert_calls(sqlite::Connection& conn, std::string_view host_id,
                                               std::span<const facts::Call* const> calls, const DayOf& day_of) {
  StoredCalls stored = TRY(insert_new_calls(conn, host_id, calls, day_of));
  // The others in their order, each merged into what the ones before left.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (stored.each[i] == CallStored::Unchanged && TRY(merge_stored_call(conn, host_id, *calls[i], day_of)))
      stored.each[i] = CallStored::Changed;
  }
  return stored;
}

std::expected<bool, Error> upsert_call(sqlite::Connection& conn, std::string_view host_id, const facts::Call& call,
                                       const DayOf& day_of) {
  const facts::Call* one[] = {&call};
  auto stored = TRY(upsert_calls(conn, host_id, one, day_of));
  return stored.each[0] != CallStored::Unchanged;
}

}  // namespace usage_db

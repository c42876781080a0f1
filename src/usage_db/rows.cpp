#include "usage_db/rows.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>

#include <spdlog/spdlog.h>

#include "platform/errors/try.h"
#include "platform/json/json.h"
#include "usage_db/internal/numbers.h"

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

}  // namespace

std::expected<bool, Error> insert_fact(sqlite::Connection& conn, std::string_view host_id, const facts::Fact& fact) {
  if (std::holds_alternative<facts::Call>(fact)) return false;
  FactColumns cols = columns_of(fact);
  std::string line = facts::Envelope{1, fact}.encode();
  bool vendor_total = std::holds_alternative<facts::VendorTotal>(fact);
  auto st = TRY(conn.cached(vendor_total ? kUpsertVendorTotal : kInsertFact));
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

constexpr std::string_view kStoredCall = "SELECT fact FROM calls WHERE key = ?";

#define USAGE_DB_CALL_INSERT                                                                                         \
  "INSERT INTO calls (key, host_id, agent, session, model, at_ms, day, kind, status, input, output, cache_read, "   \
  "cache_write_short, cache_write_long, cache_write_unknown, reasoning, tool_calls, duration_ms, context_tokens, "  \
  "context_window, fact) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, " \
  "?19, ?20, ?21) "

// Most calls arrive once: they are tried as new rows first, which spares
// them the lookup of a stored copy.
constexpr std::string_view kInsertNewCall = USAGE_DB_CALL_INSERT "ON CONFLICT (key) DO NOTHING";

// On a stored key only the columns a merge can change are written; the
// cost goes when the counts changed, so that the call is priced again.
constexpr std::string_view kUpsertCall = USAGE_DB_CALL_INSERT
    "ON CONFLICT (key) DO UPDATE SET status = excluded.status, kind = excluded.kind, input = excluded.input, "
    "output = excluded.output, cache_read = excluded.cache_read, cache_write_short = excluded.cache_write_short, "
    "cache_write_long = excluded.cache_write_long, cache_write_unknown = excluded.cache_write_unknown, "
    "reasoning = excluded.reasoning, tool_calls = excluded.tool_calls, duration_ms = excluded.duration_ms, "
    "context_tokens = excluded.context_tokens, context_window = excluded.context_window, fact = excluded.fact, "
    "cost_usd = CASE WHEN ?22 THEN NULL ELSE cost_usd END, "
    "price_version = CASE WHEN ?22 THEN NULL ELSE price_version END";

#undef USAGE_DB_CALL_INSERT

void bind_call(sqlite::Statement& st, std::string_view host_id, const facts::Call& call, const DayOf& day_of) {
  using internal::clamp_count;
  const auto& n = call.counts;
  st.bind(1, call.key)
      .bind(2, host_id)
      .bind(3, facts::agent_word(call.agent))
      .bind(4, call.session)
      .bind(5, call.model)
      .bind(6, call.at_ms)
      .bind(7, day_of(call.at_ms))
      .bind(8, json::wire_name(call.kind))
      .bind(9, json::wire_name(call.status))
      .bind(10, clamp_count(n.input))
      .bind(11, clamp_count(n.output))
      .bind(12, clamp_count(n.cache_read))
      .bind(13, clamp_count(n.cache_write_short))
      .bind(14, clamp_count(n.cache_write_long))
      .bind(15, clamp_count(n.cache_write_unknown))
      .bind(16, clamp_count(n.reasoning))
      .bind(17, clamp_count(call.tool_calls))
      .bind(18, clamp_count(call.duration_ms))
      .bind(19, clamp_count(call.context_tokens))
      .bind(20, clamp_count(call.context_window))
      .bind(21, json::write(call));
}

}  // namespace

std::expected<bool, Error> upsert_call(sqlite::Connection& conn, std::string_view host_id, const facts::Call& call,
                                       const DayOf& day_of) {
  {
    auto st = TRY(conn.cached(kInsertNewCall));
    bind_call(st, host_id, call, day_of);
    TRY(st.run());
    if (conn.changes() > 0) return true;  // new: nothing to merge, no cost to clear
  }
  facts::Call merged = call;
  bool counts_changed = true;
  {
    auto st = TRY(conn.cached(kStoredCall));
    st.bind(1, call.key);
    if (TRY(st.step())) {
      // A stored copy that does not read would refuse every later batch
      // holding this call, and so stop the host's pulls for good: the new
      // copy takes its place instead.
      auto stored = json::read<facts::Call>(st.text(0));
      if (stored) {
        merged = merge_call(*stored, call);
        if (merged == *stored) return false;
        counts_changed = merged.counts != stored->counts;
      } else {
        spdlog::warn("usage statistics: unreadable stored call replaced ({})", stored.error().text());
      }
    }
  }
  auto st = TRY(conn.cached(kUpsertCall));
  bind_call(st, host_id, merged, day_of);
  TRY(st.bind(22, int64_t{counts_changed ? 1 : 0}).run());
  return true;
}

}  // namespace usage_db

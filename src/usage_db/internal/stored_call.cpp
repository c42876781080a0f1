/*
 * Splits a call between the columns of its row and a compact JSON text for what is left, and joins
 * the two again on reading. stored_call_text writes the short form when every count fits its
 * column and the whole call otherwise; read_stored_call tells the two apart by how the text opens.
 * The short form's struct, its JSON description, the writer, the reader and the column list in the
 * header have to change together: a member the reader does not fill comes back at its default.
 */
#include "usage_db/internal/stored_call.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "platform/json/json.h"
#include "usage_db/internal/record_json.h"

namespace usage_db::internal {

namespace facts = usage_stats::facts;

namespace {

// The members of a call that no column of its row holds.
struct Rest {
  // stored_call_text fills these by position, so the order here and there must match. Neighbours
  // share a type, and two swapped ones would still compile.
  std::optional<std::string> agent_version;
  std::optional<std::string> source_session;
  std::optional<std::string> stop_reason;
  std::optional<std::string> speed;
  std::optional<std::string> service_tier;
  std::optional<std::string> inference_geo;
  uint64_t web_search_requests = 0;
  uint64_t web_fetch_requests = 0;
  std::optional<uint64_t> cache_ttl_s;
  std::optional<uint64_t> vendor_credits_nano;
  std::optional<std::string> account;
  std::optional<std::string> cwd;
};

}  // namespace

}  // namespace usage_db::internal

// The specialisation has to stand in an enclosing namespace and before record_json is first used
// with this type, which is why the namespaces close above and open again below.
template <>
struct json::Describe<usage_db::internal::Rest> {
  using T = usage_db::internal::Rest;
  // The first member must not be named "key", or the reader would take this text for a whole
  // call's. Every name must also be plain and every member always written, or record_json does not
  // accept the type.
  static constexpr auto record = json::record<T>(
      "StoredCall", json::field("agent_version", &T::agent_version), json::field("source_session", &T::source_session),
      json::field("stop_reason", &T::stop_reason), json::field("speed", &T::speed),
      json::field("service_tier", &T::service_tier), json::field("inference_geo", &T::inference_geo),
      json::field("web_search_requests", &T::web_search_requests),
      json::field("web_fetch_requests", &T::web_fetch_requests), json::field("cache_ttl_s", &T::cache_ttl_s),
      json::field("vendor_credits_nano", &T::vendor_credits_nano), json::field("account", &T::account),
      json::field("cwd", &T::cwd));
};

namespace usage_db::internal {

namespace {

// SQLite integers are signed, so 9223372036854775807 still fits and one more does not.
constexpr uint64_t kLargestColumn = INT64_MAX;

// Only counts with a column of their own are tested; web requests, cache_ttl_s and
// vendor_credits_nano live in the text, which has no such limit. An absent count always fits.
bool columns_hold(const facts::Call& c) {
  const auto& n = c.counts;
  for (uint64_t v : {n.input, n.output, n.cache_read, n.cache_write_short, n.cache_write_long, n.cache_write_unknown,
                     n.reasoning})
    if (v > kLargestColumn) return false;
  for (const auto& v : {c.tool_calls, c.duration_ms, c.context_tokens, c.context_window})
    if (v && *v > kLargestColumn) return false;
  return true;
}

// A whole call's text, as json::write gives it, opens with its key.
constexpr std::string_view kWholeCallStart = "{\"key\":";

json::Error unreadable(std::string what) { return json::Error{std::move(what), std::nullopt}; }

}  // namespace

std::string stored_call_text(const facts::Call& call) {
  // One count too large is enough to put the whole call in the text: with cache_read at 2^63, even
  // the key and model are written there again.
  if (!columns_hold(call)) return record_json(call);
  const Rest rest{call.agent_version,       call.source_session,     call.stop_reason,
                  call.speed,               call.service_tier,       call.inference_geo,
                  call.web_search_requests, call.web_fetch_requests, call.cache_ttl_s,
                  call.vendor_credits_nano, call.account,            call.cwd};
  return record_json(rest);
}

std::expected<facts::Call, json::Error> read_stored_call(const sqlite::Statement& st, int first) {
  // `fact` is the last of the 19 columns: with `first` 0 it is column 18.
  const std::string_view text = st.text(first + kStoredCallColumnCount - 1);
  // The columns are passed over for a whole call, since one of them may be unable to hold its
  // count.
  if (text.starts_with(kWholeCallStart)) return json::read<facts::Call>(text);
  // The text is parsed before any column is looked at, so when both are spoiled the text's error
  // is the one returned.
  auto rest = json::read<Rest>(text);
  if (!rest) return std::unexpected(rest.error());

  facts::Call c;
  // From here each read moves on by exactly one column, in the order of kStoredCallColumns; a read
  // left out or added would shift all that follow.
  int column = first;
  auto count = [&](std::string_view name) -> std::expected<uint64_t, json::Error> {
    const int at = column++;
    // A SQLite column can hold any storage class, so the type is tested before the value. A
    // negative is refused because the cast would turn -1 into 18446744073709551615.
    if (!st.is_integer(at) || st.int64(at) < 0) return std::unexpected(unreadable(fmt::format("bad {} column", name)));
    return static_cast<uint64_t>(st.int64(at));
  };
  auto maybe_count = [&](std::string_view name) -> std::expected<std::optional<uint64_t>, json::Error> {
    // NULL means the call had no such count, which differs from 0. This branch steps over the
    // column itself; otherwise count() does, so it is never stepped twice.
    if (st.is_null(column)) {
      ++column;
      return std::nullopt;
    }
    return count(name);
  };
  c.key = std::string(st.text(column++));
  const auto agent = facts::agent_from_word(st.text(column));
  // The column is stepped only after the check, so that the message can quote the word that was
  // not known. Kind and status below do the same.
  if (!agent) return std::unexpected(unreadable(fmt::format("unknown agent {}", st.text(column))));
  c.agent = *agent;
  ++column;
  c.session = std::string(st.text(column++));
  c.model = st.opt_text(column++);
  // Unlike a count, a time may be negative, so only its type is checked.
  if (!st.is_integer(column)) return std::unexpected(unreadable("bad at_ms column"));
  c.at_ms = st.int64(column++);
  const auto kind = json::from_wire_name<facts::Kind>(st.text(column));
  if (!kind) return std::unexpected(unreadable(fmt::format("unknown kind {}", st.text(column))));
  c.kind = *kind;
  ++column;
  const auto status = json::from_wire_name<facts::Status>(st.text(column));
  if (!status) return std::unexpected(unreadable(fmt::format("unknown status {}", st.text(column))));
  c.status = *status;
  ++column;
  // The pairs stand in column order, from `first` + 7 for input to `first` + 13 for reasoning; the
  // names serve only the error messages.
  for (auto [field, name] : {std::pair{&facts::Counts::input, "input"},
                             {&facts::Counts::output, "output"},
                             {&facts::Counts::cache_read, "cache_read"},
                             {&facts::Counts::cache_write_short, "cache_write_short"},
                             {&facts::Counts::cache_write_long, "cache_write_long"},
                             {&facts::Counts::cache_write_unknown, "cache_write_unknown"},
                             {&facts::Counts::reasoning, "reasoning"}}) {
    auto v = count(name);
    if (!v) return std::unexpected(v.error());
    c.counts.*field = *v;
  }
  for (auto [field, name] : {std::pair{&facts::Call::tool_calls, "tool_calls"},
                             {&facts::Call::duration_ms, "duration_ms"},
                             {&facts::Call::context_tokens, "context_tokens"},
                             {&facts::Call::context_window, "context_window"}}) {
    auto v = maybe_count(name);
    if (!v) return std::unexpected(v.error());
    c.*field = *v;
  }
  // The texts can be moved out, as the parsed rest is not used again.
  c.agent_version = std::move(rest->agent_version);
  c.source_session = std::move(rest->source_session);
  c.stop_reason = std::move(rest->stop_reason);
  c.speed = std::move(rest->speed);
  c.service_tier = std::move(rest->service_tier);
  c.inference_geo = std::move(rest->inference_geo);
  c.web_search_requests = rest->web_search_requests;
  c.web_fetch_requests = rest->web_fetch_requests;
  c.cache_ttl_s = rest->cache_ttl_s;
  c.vendor_credits_nano = rest->vendor_credits_nano;
  c.account = std::move(rest->account);
  c.cwd = std::move(rest->cwd);
  return c;
}

}  // namespace usage_db::internal

#include "usage_db/internal/dirty.h"

#include <type_traits>

#include "usage_db/internal/try.h"

namespace usage_db::internal {

namespace facts = usage_stats::facts;

std::expected<void, Error> mark(sqlite::Connection& conn, std::string_view kind, std::string_view value) {
  auto st = USAGE_DB_TRY(conn.cached("INSERT OR IGNORE INTO dirty (kind, value) VALUES (?, ?)"));
  USAGE_DB_TRY(st.bind(1, kind).bind(2, value).run());
  return {};
}

std::expected<void, Error> mark_fact(sqlite::Connection& conn, const facts::Fact& fact) {
  return std::visit(
      [&](const auto& f) -> std::expected<void, Error> {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, facts::Call>) {
          USAGE_DB_TRY(mark(conn, "call", f.key));
          // Claude Code's own run totals are checked against its calls.
          if (f.agent == usage::Agent::ClaudeCode) USAGE_DB_TRY(mark(conn, "adj", f.session));
        } else if constexpr (std::is_same_v<T, facts::VendorTotal>) {
          USAGE_DB_TRY(mark(conn, "adj", f.session));
        } else if constexpr (std::is_same_v<T, facts::Binding>) {
          USAGE_DB_TRY(mark(conn, "session", f.session));
          USAGE_DB_TRY(mark(conn, "peer", f.peer_id));
        } else if constexpr (std::is_same_v<T, facts::Peer> || std::is_same_v<T, facts::PeerClosed> ||
                             std::is_same_v<T, facts::Prompt> || std::is_same_v<T, facts::Turn>) {
          USAGE_DB_TRY(mark(conn, "peer", f.peer_id));
        } else if constexpr (std::is_same_v<T, facts::TaskEvent>) {
          USAGE_DB_TRY(mark(conn, "peer", f.recipient));
          USAGE_DB_TRY(mark(conn, "peer", f.sender));
        }
        // Compactions, uncounted tokens and gaps change no attribution.
        return {};
      },
      static_cast<const facts::FactVariant&>(fact));
}

}  // namespace usage_db::internal

// Enabled periods: when statistics were on.
#include "platform/errors/try.h"
#include "usage_db/db.h"

namespace usage_db {

std::expected<void, Error> Db::enable(int64_t now_ms) {
  // Two statements on their own: an enable that fails after counting has
  // inserted nothing.
  auto open = TRY(conn_.cached("SELECT count(*) FROM enabled_periods WHERE to_ms IS NULL"));
  TRY(open.step());
  if (open.int64(0) > 0) return {};
  open.reset();
  auto st = TRY(conn_.cached("INSERT INTO enabled_periods (from_ms, to_ms) VALUES (?, NULL)"));
  TRY(st.bind(1, now_ms).run());
  return {};
}

std::expected<void, Error> Db::disable(int64_t now_ms) {
  auto st = TRY(conn_.cached("UPDATE enabled_periods SET to_ms = ? WHERE to_ms IS NULL"));
  TRY(st.bind(1, now_ms).run());
  return {};
}

std::expected<std::vector<Period>, Error> Db::periods() {
  auto st = TRY(conn_.cached("SELECT from_ms, to_ms FROM enabled_periods ORDER BY from_ms, rowid"));
  std::vector<Period> out;
  while (TRY(st.step())) out.push_back(Period{st.int64(0), st.opt_int64(1)});
  return out;
}

}  // namespace usage_db

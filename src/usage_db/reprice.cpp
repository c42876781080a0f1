/*
 * Prices calls without a cost in bounded steps while the priced_with row differs from the current
 * table's version. Each step reads a window of ids past the cursor, marks the calls whose model
 * the table knows, and leaves the pricing to derive(). The reprice_cursor row carries the position
 * between steps and gives way to priced_with at the end.
 */
#include <fmt/format.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/errors/try.h"
#include "usage_db/db.h"
#include "usage_db/internal/dirty.h"
#include "usage_db/internal/numbers.h"

namespace usage_db {

namespace {

// One step looks at a window of ids this many batches wide.
constexpr int64_t kWindowBatches = 25;

// Where the sweep with `version` stands: the id in "<id> <version>", else 0.
int64_t cursor_of(const std::optional<std::string>& text, std::string_view version) {
  if (!text) return 0;
  auto space = text->find(' ');
  if (space == std::string::npos) return 0;
  if (std::string_view(*text).substr(space + 1) != version) return 0;
  // A bad number restarts at 0, which only repeats reading: the query passes over calls that have
  // a cost.
  return internal::parse_i64(std::string_view(*text).substr(0, space)).value_or(0);
}

}  // namespace

std::expected<Db::Repriced, Error> Db::reprice(uint64_t batch_size) {
  const std::string& version = prices_.version;
  if (TRY(meta("priced_with")) == std::optional<std::string>(version)) return Repriced{0, true};
  int64_t cursor = cursor_of(TRY(meta("reprice_cursor")), version);
  int64_t top = 0;
  {
    auto st = TRY(conn_.cached("SELECT coalesce(max(id), 0) FROM calls"));
    if (TRY(st.step())) top = st.int64(0);
  }
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  uint64_t batch = batch_size == 0 ? 1 : batch_size;
  // Dividing first avoids overflow: a batch of 2 gives 50, one above kMax / 25 gives kMax.
  int64_t width = batch > static_cast<uint64_t>(kMax / kWindowBatches) ? kMax : static_cast<int64_t>(batch) * kWindowBatches;
  int64_t window_end = cursor > kMax - width ? kMax : cursor + width;

  std::vector<std::string> keys;
  // Unless the batch fills, the whole window counts as swept, so one with nothing to mark still
  // moves the cursor.
  int64_t new_cursor = window_end;
  {
    std::unordered_map<std::string, bool> known;
    auto st = TRY(conn_.cached(
        "SELECT id, key, model FROM calls WHERE id > ?1 AND id <= ?2 AND cost_usd IS NULL AND model IS NOT NULL "
        "ORDER BY id"));
    st.bind(1, cursor).bind(2, window_end);
    while (TRY(st.step())) {
      std::string model(st.text(2));
      auto it = known.find(model);
      if (it == known.end()) it = known.emplace(model, prices_.knows(model)).first;
      if (!it->second) continue;
      keys.emplace_back(st.text(1));
      if (keys.size() >= batch) {
        new_cursor = st.int64(0);
        break;
      }
    }
  }
  {
    // Marks and cursor commit together, so the cursor cannot pass a call whose mark was lost.
    auto tx = TRY(sqlite::Transaction::begin(conn_));
    for (const auto& key : keys) TRY(internal::mark(conn_, "call", key));
    if (!keys.empty()) TRY(set_meta("derived_dirty", "1"));
    if (new_cursor < top) {
      TRY(set_meta("reprice_cursor", fmt::format("{} {}", new_cursor, version)));
    } else {
      TRY(set_meta("priced_with", version));
      auto del = TRY(conn_.cached("DELETE FROM meta WHERE key = 'reprice_cursor'"));
      TRY(del.run());
    }
    TRY(tx.commit());
  }
  // If this fails, the marks and the moved cursor are already stored.
  TRY(derive());
  return Repriced{keys.size(), new_cursor >= top};
}

}  // namespace usage_db

/*
 * Keeps one cursor per account and moves it round the pool, so both calls return a position below
 * the pool size.
 */
#include "agents/accounts/key_rotation.h"

namespace agents::accounts {
namespace {

uint32_t pool_size(uint32_t keys) { return keys == 0 ? 1 : keys; }

// The cursor that follows position `k` of a pool of `n`.
uint32_t following(uint32_t k, uint32_t n) { return k + 1 == n ? 0 : k + 1; }

}  // namespace

uint32_t KeyRotation::take(std::string_view account_id, uint32_t keys) {
  const uint32_t n = pool_size(keys);
  auto [cursor, inserted] = cursors_.try_emplace(std::string(account_id), 0);
  // A cursor of 4 left from five keys gives 1 in a pool of three, and 2 is stored.
  const uint32_t k = cursor->second % n;
  cursor->second = following(k, n);
  return k;
}

uint32_t KeyRotation::after(std::string_view account_id, uint32_t keys, uint32_t current) {
  const uint32_t n = pool_size(keys);
  // Widened first, so the largest `current` does not wrap to 0 before the modulo.
  const uint32_t next = static_cast<uint32_t>((uint64_t{current} + 1) % n);
  cursors_.insert_or_assign(std::string(account_id), following(next, n));
  return next;
}

}  // namespace agents::accounts

#include "settings_sync/local_writes.h"

namespace settings_sync {
namespace {

std::mutex g_turn;
std::uint64_t g_count = 0;  // under g_turn

}  // namespace

LocalWrites LocalWrites::take() { return LocalWrites(std::unique_lock(g_turn)); }

std::uint64_t LocalWrites::count() const { return g_count; }

void LocalWrites::wrote() { ++g_count; }

}  // namespace settings_sync

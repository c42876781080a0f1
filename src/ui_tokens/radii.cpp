/*
 * Keeps one process-wide set of radii, fixed by the first publish or read; filling takes a lock,
 * later reads only an atomic load.
 */
#include "ui_tokens/radii.h"

#include <atomic>
#include <mutex>

namespace ui_tokens {
namespace {

std::atomic<const Radii*> g_radii{nullptr};
std::mutex g_fill;

bool fill(const Radii& r) {
  std::lock_guard lock(g_fill);
  if (g_radii.load(std::memory_order_acquire)) return false;
  // Never freed: readers hold references for the whole run.
  static Radii storage;
  storage = r;
  // Stored last, with release order, so a reader that sees the pointer also sees the copied
  // values.
  g_radii.store(&storage, std::memory_order_release);
  return true;
}

}  // namespace

const Radii& radii() {
  const Radii* r = g_radii.load(std::memory_order_acquire);
  if (r) return *r;
  // Losing a race here is harmless: the cell is filled either way.
  fill(Radii{});
  return *g_radii.load(std::memory_order_acquire);
}

bool publish_radii(const Radii& r) { return fill(r); }

}  // namespace ui_tokens

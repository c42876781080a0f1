// The process-wide slot of the one running merge test. Every hold of its
// mutex only copies, compares or swaps a small record, and nothing in them
// can throw while the lock is held (the copies are made outside it), so a
// caller never waits on anything but another tiny hold.
#include "korvale-desktop/canvas/merge_test/merge_test.h"

#include <mutex>

namespace korvale_desktop::canvas::merge_test {

namespace {

struct Slot {
  std::mutex mu;
  std::shared_ptr<const Running> running;
};

// Never destroyed: a test thread may still clear the slot while the
// program's statics are being torn down.
Slot& slot() {
  static Slot* const the_slot = new Slot;
  return *the_slot;
}

// The record in the slot, shared: copying the pointer cannot throw.
std::shared_ptr<const Running> held() noexcept {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  return s.running;
}

}  // namespace

bool claim(Running running) {
  auto record = std::make_shared<const Running>(std::move(running));
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.running) return false;
  s.running = std::move(record);
  return true;
}

void clear() {
  std::shared_ptr<const Running> gone;  // released after the lock
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  gone.swap(s.running);
}

void release(const std::shared_ptr<std::atomic<bool>>& stop) {
  std::shared_ptr<const Running> gone;
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.running && s.running->stop == stop) gone.swap(s.running);
}

std::optional<Running> running() {
  auto record = held();
  if (!record) return std::nullopt;
  return *record;
}

bool busy(std::string_view workspace, std::string_view canvas) {
  auto record = held();
  return record && record->workspace == workspace && record->canvas == canvas;
}

bool request_stop() {
  auto record = held();
  if (!record) return false;
  if (record->stop) record->stop->store(true);
  return true;
}

}  // namespace korvale_desktop::canvas::merge_test

// The slot of the one running merge test. Every hold of its mutex only
// copies, compares or swaps a small record, and nothing in them can throw
// while the lock is held (the copies are made outside it), so a caller
// never waits on anything but another tiny hold.
#include "korvale-desktop/canvas/merge_test/merge_test.h"

namespace korvale_desktop::canvas::merge_test {

std::shared_ptr<const Running> Slot::held() const noexcept {
  std::lock_guard lock(mu_);
  return running_;
}

bool Slot::claim(Running running) {
  auto record = std::make_shared<const Running>(std::move(running));
  std::lock_guard lock(mu_);
  if (running_) return false;
  running_ = std::move(record);
  return true;
}

void Slot::clear() {
  std::shared_ptr<const Running> gone;  // released after the lock
  std::lock_guard lock(mu_);
  gone.swap(running_);
}

void Slot::release(const std::shared_ptr<std::atomic<bool>>& stop) {
  std::shared_ptr<const Running> gone;
  std::lock_guard lock(mu_);
  if (running_ && running_->stop == stop) gone.swap(running_);
}

std::optional<Running> Slot::running() const {
  auto record = held();
  if (!record) return std::nullopt;
  return *record;
}

bool Slot::busy(std::string_view workspace, std::string_view canvas) const {
  auto record = held();
  return record && record->workspace == workspace && record->canvas == canvas;
}

bool Slot::request_stop() const {
  auto record = held();
  if (!record) return false;
  if (record->stop) record->stop->store(true);
  return true;
}

}  // namespace korvale_desktop::canvas::merge_test

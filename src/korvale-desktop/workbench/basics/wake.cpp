/*
 * Sends one wake-up until cleared, delivering under connect's lock, so a replaced callback never
 * runs once connect has returned.
 */
#include "korvale-desktop/workbench/basics/wake.h"

namespace korvale_desktop::workbench {

void WakeSignal::operator()() {
  if (pending_.exchange(true)) return;
  std::lock_guard lock(mu_);
  if (deliver_) deliver_();
}

void WakeSignal::connect(std::function<void()> deliver) {
  std::lock_guard lock(mu_);
  deliver_ = std::move(deliver);
}

}  // namespace korvale_desktop::workbench

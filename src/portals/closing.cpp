// Closing portal pages. Closing always closes the target in the browser
// (and disposes a private context): a dropped session alone leaves the
// page open.
#include "portals/hub_state.h"

namespace portals {

// Takes pages out of the hub's maps first and closes them in the browser afterwards, so no map
// lock is held during a browser call. Tabs go through close_later, which moves their slots to the
// closing list; sweep_closing closes those it can lock at once and puts the rest back for a later
// sweep. close_slot and close instead wait for the page's own lock, release it, and only then take
// the browser lock. shutdown skips the page by page work and ends the browser itself.
void PortalHub::State::close_later(std::vector<std::string> keys) {
  if (keys.empty()) return;
  std::vector<Slot> removed;
  {
    auto held = lock(slots_mutex);
    for (const std::string& key : keys) {
      const auto found = slots.find(key);
      if (found == slots.end()) continue;
      removed.push_back(std::move(found->second));
      slots.erase(found);
    }
  }
  {
    auto held = lock(closing_mutex);
    closing.insert(closing.end(), removed.begin(), removed.end());
  }
  sweep_closing();
}

void PortalHub::State::sweep_closing() {
  // The one place that holds the browser lock while taking slot locks, the
  // reverse of the usual order: both are only tried, never waited for.
  std::unique_lock<std::mutex> browser_held(browser_mutex, std::try_to_lock);
  // A busy browser leaves the list untouched: its entries stay until another sweep, and frame()
  // starts one on each call.
  if (!browser_held.owns_lock()) return;
  std::vector<Slot> pending;
  {
    auto held = lock(closing_mutex);
    // Swapping out the whole list frees closing_mutex before any browser call, so other threads
    // can add to it meanwhile.
    pending.swap(closing);
  }
  std::vector<Slot> kept;
  for (Slot& cell : pending) {
    std::unique_lock<std::mutex> slot_held(cell->mutex, std::try_to_lock);
    if (!slot_held.owns_lock()) {
      kept.push_back(std::move(cell));
      continue;
    }
    std::optional<Live> live = std::move(cell->live);
    // A moved-from optional still counts as engaged; without the reset, another holder of this
    // slot would take the page for live.
    cell->live.reset();
    if (live) close_target(*live);
  }
  browser_held.unlock();
  if (kept.empty()) return;
  auto held = lock(closing_mutex);
  closing.insert(closing.end(), kept.begin(), kept.end());
}

void PortalHub::State::close_slot(const std::string& key) {
  Slot cell;
  {
    auto held = lock(slots_mutex);
    const auto found = slots.find(key);
    if (found == slots.end()) return;
    cell = std::move(found->second);
    slots.erase(found);
  }
  std::optional<Live> live;
  {
    auto held = lock(cell->mutex);
    live = std::move(cell->live);
    cell->live.reset();
  }
  auto held = lock(browser_mutex);
  if (live) close_target(*live);
}

bool PortalHub::State::close(const std::string& key) {
  std::vector<std::string> tab_keys;
  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(key);
    if (found != tabs.end()) {
      tab_keys = std::move(found->second.list);
      tabs.erase(found);
    }
  }
  close_later(std::move(tab_keys));
  {
    auto held = lock(separate_mutex);
    separate_since.erase(key);
  }
  {
    auto held = lock(adopted_mutex);
    adopted.erase(key);
  }
  {
    auto held = lock(popups_mutex);
    popups.erase(key);
  }
  std::vector<std::string> parked;
  {
    // Declared before the lock, so destroyed after the unlock: whatever the entries own is
    // released outside unclaimed_mutex.
    std::vector<Unclaimed> dropped;
    auto held = lock(unclaimed_mutex);
    for (auto it = unclaimed.begin(); it != unclaimed.end();) {
      if (it->second.owner == key) {
        parked.push_back(it->first);
        dropped.push_back(std::move(it->second));
        it = unclaimed.erase(it);
      } else {
        ++it;
      }
    }
  }
  Slot cell;
  {
    auto held = lock(slots_mutex);
    const auto found = slots.find(key);
    if (found != slots.end()) {
      cell = std::move(found->second);
      slots.erase(found);
    }
  }
  std::optional<Live> live;
  if (cell) {
    auto held = lock(cell->mutex);  // waits for a running operation
    live = std::move(cell->live);
    cell->live.reset();
  }
  // Noted before live is emptied below. Tabs and parked popups do not count: a portal with only
  // those returns false.
  const bool had_page = live.has_value();
  {
    auto held = lock(browser_mutex);
    // Without a browser there is no target to close, and the page's state is just dropped.
    if (browser) {
      for (const std::string& id : parked) (void)browser->browser.close_page(id, std::nullopt);
      if (live) close_target(*live);
    }
    live.reset();
  }
  return had_page;
}

void PortalHub::State::shutdown() {
  {
    auto held = lock(slots_mutex);
    slots.clear();
  }
  {
    auto held = lock(browser_mutex);
    // Ending the browser ends every page in it.
    browser.reset();
  }
  {
    auto held = lock(contexts_mutex);
    contexts.clear();
  }
  {
    auto held = lock(unclaimed_mutex);
    unclaimed.clear();
  }
  {
    auto held = lock(popups_mutex);
    popups.clear();
  }
  auto held = lock(tabs_mutex);
  tabs.clear();
}

}  // namespace portals

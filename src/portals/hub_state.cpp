/*
 * Looks up and updates the hub's per-portal records, each under the lock of its own map. Tabs and
 * scopes are stored under the portal's primary key, while slots are stored under the full key, so
 * each tab has a slot of its own. Results are returned by value, so callers hold no reference into
 * a map once the lock is released.
 */
#include "portals/hub_state.h"


namespace portals {

PortalHub::State::State(std::filesystem::path profile_dir_, std::optional<std::filesystem::path> program_,
                        std::optional<std::string> korvale_browser_, std::optional<std::string> path_)
    : profile_dir(std::move(profile_dir_)),
      program(std::move(program_)),
      korvale_browser(std::move(korvale_browser_)),
      search_path(std::move(path_)) {}

Slot PortalHub::State::slot(const std::string& key) {
  auto held = lock(slots_mutex);
  Slot& entry = slots[key];
  if (!entry) entry = std::make_shared<SlotCell>();
  return entry;
}

Slot PortalHub::State::find_slot(const std::string& key) {
  auto held = lock(slots_mutex);
  const auto found = slots.find(key);
  return found == slots.end() ? nullptr : found->second;
}

std::string PortalHub::State::active_key(const std::string& key) {
  auto held = lock(tabs_mutex);
  // Records live under primary keys, so a tab key finds none and stays itself.
  const auto found = tabs.find(key);
  if (found != tabs.end()) {
    const Tabs& record = found->second;
    // The test for 1 comes first because `active` is unsigned: 0 - 1 would wrap to a huge index.
    if (record.active >= 1 && record.active - 1 < record.list.size()) return record.list[record.active - 1];
  }
  return key;
}

void PortalHub::State::saw(const std::string& key, const std::string& url, const std::string& title) {
  auto held = lock(tabs_mutex);
  const auto found = tabs.find(std::string(primary(key)));
  if (found == tabs.end()) return;
  found->second.seen[key] = {title, url};
}

Scope PortalHub::State::scope_of(const std::string& key) {
  auto held = lock(scopes_mutex);
  const auto found = scopes.find(std::string(primary(key)));
  return found == scopes.end() ? Scope{} : found->second;
}

std::string PortalHub::State::major_version() {
  auto held = lock(browser_mutex);
  return browser ? browser->major : std::string(kDefaultMajor);
}

// An exception_ptr can only be inspected by throwing it again.
std::string fault_text(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unexpected fault";
  }
}

// Returns a view into `key`, so `key` must outlive it. With no mark, `find` gives npos and the
// whole key is kept.
std::string_view primary(std::string_view key) { return key.substr(0, key.find("#t")); }

}  // namespace portals

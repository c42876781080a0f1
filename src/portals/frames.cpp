// The desktop's pictures of portal pages, and the scope each portal's pages
// open in.
#include "portals/hub_state.h"

namespace portals {

// Takes a picture of the page a portal shows, opens the portal's page when asked, and records
// scopes. frame() first sweeps pages waiting to be closed, then resolves the key to the shown tab
// and tries its lock. open_and_frame opens the portal's own page and leaves the picture to
// frame(), so it may show another tab. set_scope drops the tabs of a portal whose scope changed
// and hands them to close_later.
std::optional<cdp::Frame> PortalHub::State::frame(const std::string& key, std::uint8_t quality,
                                                  std::uint32_t max_width) {
  sweep_closing();
  const std::string shown_key = active_key(key);
  Slot cell = find_slot(shown_key);
  if (!cell) return std::nullopt;
  // Never waits: while an operation holds the page the desktop keeps its
  // previous picture.
  std::unique_lock<std::mutex> held(cell->mutex, std::try_to_lock);
  if (!held.owns_lock() || !cell->live) return std::nullopt;
  follow_popups(shown_key, *cell->live);
  auto taken = cell->live->shown().frame(quality, max_width);
  held.unlock();
  if (!taken) return std::nullopt;
  saw(shown_key, taken->url, taken->title);
  return std::move(*taken);
}

std::expected<std::optional<cdp::Frame>, PortalError> PortalHub::State::open_and_frame(const std::string& key,
                                                                                       const std::string& url,
                                                                                       std::uint8_t quality,
                                                                                       std::uint32_t max_width) {
  const Scope scope = scope_of(key);
  {
    Slot cell = slot(key);
    // frame() below tries this same mutex when the portal's own page is shown, so the lock has to
    // end with this block.
    auto held = lock(cell->mutex);
    if (auto opened = ensure_open(key, cell->live, scope, url, true); !opened) return std::unexpected(opened.error());
  }
  return frame(key, quality, max_width);
}

void PortalHub::State::set_scope(const std::string& key, Scope scope) {
  {
    auto held = lock(scopes_mutex);
    const auto found = scopes.find(key);
    // An unchanged scope returns here, so setting it repeatedly leaves the tabs open.
    if (found != scopes.end() && found->second == scope) return;
    scopes.insert_or_assign(key, std::move(scope));
  }
  std::vector<std::string> tab_keys;
  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(key);
    if (found == tabs.end()) return;
    tab_keys = std::move(found->second.list);
    tabs.erase(found);
  }
  close_later(std::move(tab_keys));
}

}  // namespace portals

// A portal's extra tabs: up to nine pages beside its own, in the portal's
// browser context, one of them shown at a time.
#include <fmt/core.h>

#include "platform/text/utf8.h"
#include "portals/hub_state.h"

namespace portals {

// Works in three stages: make sure the portal's own page is open and learn its context, reserve a
// place and open the tab with no tabs lock held, then list the tab and load its address. The
// portal's record can change during the second stage, so it is looked up again afterwards.
Outcome PortalHub::State::tab_new(const std::string& key, const std::string& portal_url,
                                  const std::optional<std::string>& url) {
  std::optional<std::string> context;
  Scope scope = scope_of(key);
  std::optional<cdp::Location> own;
  {
    Slot cell = slot(key);
    auto held = lock(cell->mutex);
    if (auto opened = ensure_open(key, cell->live, scope, portal_url, true); !opened) {
      // A first navigation that failed still left the portal's page open.
      if (!cell->live) return std::unexpected(opened.error());
    }
    if (!cell->live) return std::unexpected(PortalError::failed("the portal is not open"));
    if (!cell->live->context)
      return std::unexpected(PortalError::failed(
          fmt::format("the browser context of portal {} is not known; reload the portal to open tabs", key)));
    context = cell->live->context;
    // The scope of the live page replaces the one read earlier, so the tab matches the context it
    // is opened in.
    scope = cell->live->scope;
    if (auto where = cell->live->shown().location()) own = std::move(*where);
  }

  std::string tab_key;
  std::uint64_t generation = 0;
  {
    auto held = lock(tabs_mutex);
    auto found = tabs.find(key);
    if (found == tabs.end()) {
      Tabs fresh;
      // The generation tells this record from a later one under the same key, for example after a
      // browser restart cleared the map.
      fresh.generation = next_tab.fetch_add(1);
      found = tabs.emplace(key, std::move(fresh)).first;
    }
    Tabs& record = found->second;
    // Tabs still being opened count as well, so parallel calls cannot pass the limit together.
    // With a limit of nine, eight listed and one opening already refuse another.
    if (record.list.size() + record.opening >= kMaxExtraTabs)
      return std::unexpected(PortalError::invalid("a portal has at most 10 tabs"));
    // An entry that is already there is kept.
    if (own && !record.seen.contains(key)) record.seen[key] = {own->title, own->url};
    // Generations and tab keys draw on one growing counter, so the key of a closed tab does not
    // come back: after generation 5, portal p gets the tab p#t6.
    tab_key = fmt::format("{}#t{}", key, next_tab.fetch_add(1));
    ++record.opening;
    generation = record.generation;
  }

  auto opened = open_tab(tab_key, context, scope);

  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(key);
    // The reservation went with the old record, so a newer record's count is left alone and the
    // tab just opened is given up.
    if (found == tabs.end() || found->second.generation != generation) {
      held.unlock();
      close_later({tab_key});
      return std::unexpected(PortalError::failed("the portal changed while the tab opened"));
    }
    Tabs& record = found->second;
    // Given back before the result is checked, so a failed opening does not use up a place for
    // good.
    if (record.opening > 0) --record.opening;
    if (!opened) return std::unexpected(opened.error());
    record.list.push_back(tab_key);
    // active counts from 1 for extra tabs, with 0 for the portal's own page. After a third tab is
    // pushed it is 3, meaning list[2].
    record.active = record.list.size();
    record.seen[tab_key] = {"", "about:blank"};
  }

  const std::string_view wanted = url ? text::trim(*url) : std::string_view();
  // No address, or one of blanks only, leaves the new tab empty and still counts as success.
  if (wanted.empty()) return Reply::Navigated{"about:blank", ""};
  Slot cell = slot(tab_key);
  auto held = lock(cell->mutex);
  if (!cell->live) return std::unexpected(PortalError::failed("the tab closed"));
  auto address = normalize_url(wanted);
  // From here on a failure is reported, but the tab stays open, listed and shown.
  if (!address) return std::unexpected(address.error());
  auto went = cell->live->page.navigate(*address);
  if (!went) return std::unexpected(PortalError::from(went.error()));
  held.unlock();
  saw(tab_key, went->url, went->title);
  return Reply::Navigated{went->url, went->title};
}

std::expected<void, PortalError> PortalHub::State::open_tab(const std::string& tab_key,
                                                            const std::optional<std::string>& context,
                                                            const Scope& scope) {
  // Held until the page is in its slot, so tabs open one at a time.
  auto held = lock(browser_mutex);
  // A stopped browser is an error here, not started again as in ensure_browser: the context given
  // by the caller belongs to the browser that has gone.
  if (!browser || !browser->browser.is_running())
    return std::unexpected(PortalError::failed("the browser is not running"));
  auto opened = browser->browser.open_page_in(context);
  if (!opened) return std::unexpected(PortalError::from(opened.error()));
  if (auto sized = opened->page.resize(kPageWidth, kPageHeight); !sized) {
    (void)browser->browser.close_page(opened->target_id, std::nullopt);
    return std::unexpected(PortalError::from(sized.error()));
  }
  Slot cell = slot(tab_key);
  // A fresh tab key's slot is held by nobody: no operation knows the key yet.
  // Only tried: the browser lock is held, the reverse of the usual order.
  std::unique_lock<std::mutex> slot_held(cell->mutex, std::try_to_lock);
  if (!slot_held.owns_lock()) {
    (void)browser->browser.close_page(opened->target_id, std::nullopt);
    return std::unexpected(PortalError::failed("the tab closed"));
  }
  std::optional<Live> previous = std::move(cell->live);
  // The tab never owns the portal's context: closing it leaves the context.
  cell->live.emplace(Live{std::move(opened->page), opened->target_id, {}, std::nullopt, context, scope, browser->run});
  return {};
}

// Index 0 is the portal's own page and 1 the first extra tab. The choice is stored before the page
// is looked at, so it holds even if reading the location then fails.
Outcome PortalHub::State::tab_select(const std::string& key, std::uint64_t index) {
  std::string chosen;
  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(key);
    const size_t extra = found == tabs.end() ? 0 : found->second.list.size();
    if (index > extra) {
      const size_t count = extra + 1;
      return std::unexpected(
          PortalError::invalid(fmt::format("the portal has {} tab{}", count, count == 1 ? "" : "s")));
    }
    if (found != tabs.end()) found->second.active = index;
    // The test for 0 also protects the lookup: a portal without a record gets past the range check
    // with index 0 only, and found must not be read then.
    chosen = index == 0 ? key : found->second.list[index - 1];
  }
  Slot cell = slot(chosen);
  auto held = lock(cell->mutex);
  // With no open page there is no location to report, yet the choice stands. The next operation
  // deals with it in run_as: it opens the portal's own page, or answers with tab_gone for an extra
  // tab.
  if (!cell->live) return Reply::Done{};
  auto where = cell->live->shown().location();
  held.unlock();
  if (!where) return std::unexpected(PortalError::from(where.error()));
  saw(chosen, where->url, where->title);
  return Reply::Navigated{where->url, where->title};
}

// Takes the tab off the record under the lock, then closes its slot once the lock is released.
Outcome PortalHub::State::tab_close(const std::string& key, std::uint64_t index) {
  if (index == 0)
    return std::unexpected(PortalError::invalid("the first tab is the portal's own page: close the portal to close it"));
  std::string removed;
  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(key);
    if (found == tabs.end() || index > found->second.list.size())
      return std::unexpected(PortalError::invalid(fmt::format("there is no tab {}", index + 1)));
    // With tab 3 shown, closing tab 1 moves active to 2, which is still the same page; closing tab
    // 3 itself shows tab 2. As index is at least 1, active cannot drop below 0.
    Tabs& record = found->second;
    removed = record.list[index - 1];
    record.list.erase(record.list.begin() + static_cast<std::ptrdiff_t>(index - 1));
    record.seen.erase(removed);
    // Closing the shown tab shows the one before it.
    if (record.active >= index) --record.active;
  }
  close_slot(removed);
  return Reply::Done{};
}

Outcome PortalHub::State::tab_list(const std::string& key) {
  const TabList listed = tabs_of(key);
  if (listed.tabs.empty()) return Reply::Text{"1 tab (this portal's own page)"};
  std::string text;
  for (size_t i = 0; i < listed.tabs.size(); ++i) {
    if (i > 0) text += '\n';
    const auto& [title, url] = listed.tabs[i];
    // Printed numbers start at 1, so the portal's own page is 1 and index 1 appears as 2, the same
    // numbering as in the error of tab_close.
    text += fmt::format("{}. {} \u2014 {}{}", i + 1, title, url, i == listed.active ? " (shown)" : "");
  }
  return Reply::Text{std::move(text)};
}

// Called by run_as, after it has released the slot's lock, when an extra tab has no usable page.
// If another caller has removed the tab already, the record is left as it is.
PortalError PortalHub::State::tab_gone(const std::string& key) {
  {
    auto held = lock(tabs_mutex);
    const auto found = tabs.find(std::string(primary(key)));
    if (found != tabs.end()) {
      Tabs& record = found->second;
      for (size_t i = 0; i < record.list.size(); ++i) {
        if (record.list[i] != key) continue;
        record.list.erase(record.list.begin() + static_cast<std::ptrdiff_t>(i));
        record.seen.erase(key);
        // The message promises the portal's own page.
        record.active = 0;
        break;
      }
    }
  }
  close_slot(key);
  return PortalError::failed("that tab has closed; the portal shows its own page again");
}

// The portal's own page comes first, so active indexes the returned list directly. A portal
// without a record gives an empty list, and a page with nothing noted yet gives an empty title and
// address.
TabList PortalHub::State::tabs_of(const std::string& key) {
  auto held = lock(tabs_mutex);
  const auto found = tabs.find(key);
  if (found == tabs.end()) return {};
  const Tabs& record = found->second;
  TabList listed;
  const auto seen = [&](const std::string& k) {
    const auto entry = record.seen.find(k);
    return entry == record.seen.end() ? std::pair<std::string, std::string>{} : entry->second;
  };
  listed.tabs.push_back(seen(key));
  for (const std::string& tab_key : record.list) listed.tabs.push_back(seen(tab_key));
  listed.active = record.active;
  return listed;
}

}  // namespace portals

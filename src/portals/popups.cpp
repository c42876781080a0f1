// Popup windows of portal pages: followed in place (the portal shows its
// newest popup), or, while the desktop asks for it, parked and offered so
// that the user can open one as a portal of its own.
#include <algorithm>
#include <set>

#include "portals/hub_state.h"

namespace portals {

namespace {

// Returns a pointer into the given vector, good only while that vector lives. Null means the
// browser no longer lists the page, which callers here read as a closed window.
const cdp::PageTarget* find_target(const std::vector<cdp::PageTarget>& pages, const std::string& id) {
  for (const auto& page : pages)
    if (page.target_id == id) return &page;
  return nullptr;
}

// Only a direct popup of the opener qualifies: a popup's own popup carries the id of that popup
// instead.
bool offerable(const cdp::PageTarget& page, const std::string& opener) {
  return page.opener_id == opener && page.url != kBlockedPopup;
}

}  // namespace

// Stores a start time rather than a flag, so the request lapses by itself unless it is repeated.
// Keyed by the primary key, so a portal and its extra tabs share one setting.
void PortalHub::State::set_separate(const std::string& key, bool on) {
  auto held = lock(separate_mutex);
  const std::string owner(primary(key));
  if (on)
    separate_since[owner] = Clock::now();
  else
    separate_since.erase(owner);
}

bool PortalHub::State::is_separate(const std::string& key) {
  auto held = lock(separate_mutex);
  const auto found = separate_since.find(std::string(primary(key)));
  if (found == separate_since.end()) return false;
  const auto now = Clock::now();
  // A start time equal to or later than now counts as current; otherwise the age must be below the
  // window, so an age of exactly kSeparateWindow is already over.
  return found->second >= now || now - found->second < kSeparateWindow;
}

// Parks a popup in two places: its live session in the unclaimed map and an id with address in the
// list that take_popups hands out.
void PortalHub::State::wait(const std::string& key, const std::string& target_id, const std::string& url,
                            cdp::Page page, const Scope& scope, std::optional<std::string> context) {
  const std::string owner(primary(key));
  {
    // The session is stored before the popup is listed. take_popups marks the record of each
    // listed popup as offered, and would find nothing to mark if the list entry came first.
    auto held = lock(unclaimed_mutex);
    unclaimed.insert_or_assign(target_id, Unclaimed{std::move(page), owner, std::move(context), scope, Clock::now()});
  }
  auto held = lock(popups_mutex);
  popups[owner].push_back(Popup{target_id, url});
}

// Forgets parked popups by two rules: too old, for every portal, or above the per-portal limit,
// for this portal alone. It returns the ids without closing the windows; follow_popups does that.
std::vector<std::string> PortalHub::State::expired(const std::string& key) {
  const std::string owner(primary(key));
  std::vector<std::string> gone;
  {
    std::vector<Unclaimed> dropped;  // their sessions close after the lock
    auto held = lock(unclaimed_mutex);
    const auto now = Clock::now();
    for (auto it = unclaimed.begin(); it != unclaimed.end();) {
      if (it->second.since <= now && now - it->second.since >= kUnclaimedLifetime) {
        gone.push_back(it->first);
        dropped.push_back(std::move(it->second));
        it = unclaimed.erase(it);
      } else {
        ++it;
      }
    }
    std::vector<std::pair<Clock::time_point, std::string>> own;
    for (const auto& [id, record] : unclaimed)
      if (record.owner == owner) own.emplace_back(record.since, id);
    // Sorted oldest first, so the surplus is cut from the front: with two records above the limit,
    // i runs over 0 and 1 and the two oldest go. Equal times are settled by id.
    std::ranges::sort(own);
    if (own.size() > kUnclaimedPerPortal) {
      for (size_t i = 0; i < own.size() - kUnclaimedPerPortal; ++i) {
        const auto found = unclaimed.find(own[i].second);
        dropped.push_back(std::move(found->second));
        unclaimed.erase(found);
        gone.push_back(own[i].second);
      }
    }
    held.unlock();
  }
  if (!gone.empty()) {
    const std::set<std::string> ids(gone.begin(), gone.end());
    auto held = lock(popups_mutex);
    // All portals' lists are searched, because the age rule may have dropped popups of other
    // portals too.
    for (auto& [portal, list] : popups) std::erase_if(list, [&](const Popup& p) { return ids.contains(p.target_id); });
  }
  return gone;
}

bool PortalHub::State::adopted_anywhere(const std::string& target_id) {
  auto held = lock(adopted_mutex);
  return std::ranges::any_of(adopted, [&](const auto& pair) { return pair.second.target_id == target_id; });
}

// The order of the two lookups matters. adopt records the adoption before it takes the popup out
// of the unclaimed map, so a popup missing from the first is already in the second. Looking the
// other way round could miss one that moves in between.
bool PortalHub::State::claimed(const std::string& target_id) {
  {
    auto held = lock(unclaimed_mutex);
    if (unclaimed.contains(target_id)) return true;
  }
  return adopted_anywhere(target_id);
}

// Brings the followed windows of a page in line with what the browser lists now. The caller holds
// the slot's lock, since live is changed here. Without a browser or a listing, everything stays as
// it was.
void PortalHub::State::follow_popups(const std::string& key, Live& live) {
  auto held = lock(browser_mutex);
  if (!browser) return;
  auto listed = browser->browser.pages();
  if (!listed) return;
  const std::vector<cdp::PageTarget>& pages = *listed;
  const auto alive = [&](const std::string& id) { return find_target(pages, id) != nullptr; };

  if (is_separate(key)) {
    // Handed over to the desktop: what was shown in place is parked first.
    auto shown = std::move(live.followed);
    live.followed.clear();
    for (auto& [id, page] : shown) {
      const cdp::PageTarget* entry = find_target(pages, id);
      // A window that closed meanwhile is not parked; its session ends with the local list.
      if (!entry) continue;
      wait(key, id, entry->url, std::move(page), live.scope, live.context);
    }
    for (const cdp::PageTarget& entry : pages) {
      // Skipping claimed popups keeps repeated calls from attaching and offering the same window
      // again, including those just parked above.
      if (!offerable(entry, live.target) || claimed(entry.target_id)) continue;
      auto session = browser->browser.attach(entry.target_id);
      if (!session) continue;
      wait(key, entry.target_id, entry.url, std::move(*session), live.scope,
           entry.context_id ? entry.context_id : live.context);
    }
    for (const std::string& id : expired(key)) (void)browser->browser.close_page(id, std::nullopt);
    return;
  }

  // Followed in place: the desktop is offered them no longer.
  const std::string owner(primary(key));
  {
    auto map_held = lock(popups_mutex);
    popups.erase(owner);
  }
  std::vector<std::pair<std::string, Unclaimed>> taken;
  {
    auto map_held = lock(unclaimed_mutex);
    for (auto it = unclaimed.begin(); it != unclaimed.end();) {
      // Popups already handed to the desktop stay parked, as the user may still adopt one of them.
      if (it->second.owner == owner && !it->second.offered) {
        taken.emplace_back(it->first, std::move(it->second));
        it = unclaimed.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The map's order says nothing about age, and the last followed window is the one shown, so the
  // oldest must be appended first.
  std::ranges::stable_sort(taken, [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
  for (auto& [id, record] : taken) live.followed.emplace_back(id, std::move(record.page));
  std::erase_if(live.followed, [&](const auto& entry) { return !alive(entry.first); });
  // Popups opened by a popup are followed in a chain, newest on top.
  for (;;) {
    // If the page opened B and B opened C, the first pass attaches B, the second looks for popups
    // of B and attaches C, and the third finds none and stops.
    const std::string& top = live.followed.empty() ? live.target : live.followed.back().first;
    const auto next = std::ranges::find_if(pages, [&](const cdp::PageTarget& entry) { return offerable(entry, top); });
    if (next == pages.end()) break;
    // Without this check, windows naming each other as opener would keep the loop going for ever.
    if (std::ranges::any_of(live.followed, [&](const auto& entry) { return entry.first == next->target_id; })) break;
    if (claimed(next->target_id)) break;
    auto session = browser->browser.attach(next->target_id);
    if (!session) break;
    live.followed.emplace_back(next->target_id, std::move(*session));
  }
}

// Each popup is handed out once: the list is removed as it is read, so a second call returns
// nothing until another popup is parked.
std::vector<Popup> PortalHub::State::take_popups(const std::string& key) {
  auto held = lock(popups_mutex);
  const auto found = popups.find(key);
  if (found == popups.end()) return {};
  std::vector<Popup> list = std::move(found->second);
  popups.erase(found);
  held.unlock();
  auto map_held = lock(unclaimed_mutex);
  for (const Popup& popup : list) {
    // The mark stops follow_popups from taking the window back into the page. A record that has
    // expired or been adopted since is simply skipped.
    if (auto record = unclaimed.find(popup.target_id); record != unclaimed.end()) record->second.offered = true;
  }
  return list;
}

// Turns a parked popup into the page of portal key, reusing its open session, so nothing is loaded
// again. The portal's former page is closed.
std::expected<void, PortalError> PortalHub::State::adopt(const std::string& key, const std::string& target_id) {
  const auto not_waiting = [&] {
    return std::unexpected(PortalError::not_found("no popup " + target_id + " is waiting"));
  };
  // Under the slot's lock throughout, so that no page opening for this
  // portal meanwhile drops the adoption it is being given.
  Slot cell = slot(key);
  auto slot_held = lock(cell->mutex);
  std::uint64_t run = 0;
  {
    auto held = lock(browser_mutex);
    // The run number ties the adoption to this browser process; closed_itself ignores an adoption
    // made in another run.
    if (browser) run = browser->run;
  }
  {
    auto held = lock(unclaimed_mutex);
    // Checked before anything is recorded, so an unknown id leaves an earlier adoption of this
    // portal untouched.
    if (!unclaimed.contains(target_id)) return not_waiting();
  }
  // Recorded before the popup leaves the waiting list, so that whoever
  // looks for new popups meanwhile finds it in one or the other.
  {
    auto held = lock(adopted_mutex);
    adopted[key] = Adoption{target_id, run};
  }
  std::optional<Unclaimed> record;
  {
    auto held = lock(unclaimed_mutex);
    const auto found = unclaimed.find(target_id);
    if (found != unclaimed.end()) {
      record.emplace(std::move(found->second));
      unclaimed.erase(found);
    }
  }
  if (!record) {
    // Another caller took it meanwhile.
    auto held = lock(adopted_mutex);
    adopted.erase(key);
    return not_waiting();
  }
  {
    auto held = lock(scopes_mutex);
    scopes[key] = record->scope;
  }
  {
    std::optional<Live> old = std::move(cell->live);
    // Moving out of an optional leaves it engaged, so it has to be reset explicitly.
    cell->live.reset();
    auto held = lock(browser_mutex);
    if (old) close_target(*old);
  }
  // The popup gets no owned context: it lives in the context of the page that opened it, which
  // must outlast it.
  cell->live.emplace(Live{std::move(record->page), target_id, {}, std::nullopt, record->context, record->scope, run});
  return {};
}

// True only when the adopted window is missing from a listing of the same browser run. With no
// browser, another run or a failed listing it answers false, and ensure_open may then open the
// address afresh.
bool PortalHub::State::closed_itself(const std::string& key) {
  Adoption adoption;
  {
    auto held = lock(adopted_mutex);
    const auto found = adopted.find(key);
    if (found == adopted.end()) return false;
    adoption = found->second;
  }
  auto held = lock(browser_mutex);
  if (!browser || browser->run != adoption.browser_run) return false;
  auto listed = browser->browser.pages();
  if (!listed) return false;
  return find_target(*listed, adoption.target_id) == nullptr;
}

}  // namespace portals

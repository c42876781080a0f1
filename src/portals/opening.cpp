// Portal pages open lazily, on the first use of their slot, in the browser
// context of the portal's scope; a browser that has gone is started again.
#include "platform/text/utf8.h"
#include "portals/hub_state.h"

namespace portals {

namespace {

// "HeadlessChrome/156.0.7500.1" -> "156"; "140" when the product has no "/".
std::string major_of(std::string_view product) {
  const size_t slash = product.find('/');
  if (slash == std::string_view::npos) return std::string(kDefaultMajor);
  std::string_view version = product.substr(slash + 1);
  version = version.substr(0, version.find('/'));
  return std::string(version.substr(0, version.find('.')));
}

}  // namespace

void PortalHub::State::close_target(const Live& live) {
  if (!browser) return;
  (void)browser->browser.close_page(live.target, live.owned_context);
}

void PortalHub::State::forget_browser_state() {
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
  {
    auto held = lock(adopted_mutex);
    adopted.clear();
  }
  std::vector<std::string> tab_keys;
  {
    auto held = lock(tabs_mutex);
    for (auto& [portal, record] : tabs) tab_keys.insert(tab_keys.end(), record.list.begin(), record.list.end());
    tabs.clear();
  }
  auto held = lock(slots_mutex);
  for (const std::string& tab_key : tab_keys) slots.erase(tab_key);
}

std::expected<void, PortalError> PortalHub::State::ensure_browser() {
  if (browser && browser->browser.is_running()) return {};
  // Dropping the old browser ends whatever is left of it.
  browser.reset();
  forget_browser_state();
  std::filesystem::path chosen;
  if (program) {
    chosen = *program;
  } else {
    auto found = cdp::find_browser(korvale_browser, search_path);
    if (!found) return std::unexpected(PortalError::from(found.error()));
    chosen = *found;
  }
  cdp::LaunchOptions options;
  options.timeout = launch_timeout;
  options.width = 1280;
  options.height = 800;
  options.headless = true;
  auto launched = cdp::Browser::launch(chosen, profile_dir, options);
  if (!launched) return std::unexpected(PortalError::from(launched.error()));
  auto version = launched->version();
  if (!version) return std::unexpected(PortalError::from(version.error()));
  browser.emplace(RunningBrowser{std::move(*launched), major_of(version->first), ++browser_runs});
  return {};
}

std::expected<std::pair<Live, std::string>, PortalError> PortalHub::State::open(const std::string& key,
                                                                                const Scope& scope) {
  (void)key;
  auto held = lock(browser_mutex);
  if (auto started = ensure_browser(); !started) return std::unexpected(started.error());
  if (!browser) return std::unexpected(PortalError::failed("the browser did not start"));
  cdp::Browser& running = browser->browser;

  std::optional<cdp::OpenedPage> opened;
  std::optional<std::string> owned_context;
  std::optional<std::string> context;
  if (std::holds_alternative<Scope::Own>(scope.value)) {
    auto page = running.open_page(true);
    if (!page) return std::unexpected(PortalError::from(page.error()));
    owned_context = page->context_id;
    context = page->context_id;
    opened.emplace(std::move(*page));
  } else if (const auto* named = std::get_if<Scope::Named>(&scope.value)) {
    // Held until the page is open, so two portals of one name never make two
    // contexts.
    auto contexts_held = lock(contexts_mutex);
    auto found = contexts.find(named->name);
    if (found == contexts.end()) {
      auto made = running.create_context();
      if (!made) return std::unexpected(PortalError::from(made.error()));
      found = contexts.emplace(named->name, *made).first;
    }
    context = found->second;
    auto page = running.open_page_in(context);
    if (!page) return std::unexpected(PortalError::from(page.error()));
    opened.emplace(std::move(*page));
  } else {
    auto page = running.open_page_in(std::nullopt);
    if (!page) return std::unexpected(PortalError::from(page.error()));
    opened.emplace(std::move(*page));
  }

  if (auto sized = opened->page.resize(kPageWidth, kPageHeight); !sized) {
    // A page that failed half-way is closed in the browser too, never left
    // open behind a dropped session.
    (void)running.close_page(opened->target_id, owned_context);
    return std::unexpected(PortalError::from(sized.error()));
  }
  Live live{std::move(opened->page), opened->target_id, {}, owned_context, context, scope, browser->run};
  return std::pair<Live, std::string>{std::move(live), browser->major};
}

std::expected<void, PortalError> PortalHub::State::ensure_open(const std::string& key, std::optional<Live>& live,
                                                               const Scope& scope, const std::string& url, bool load) {
  // Its page is gone for good: opening the address again would show a page
  // the user did not open, in the place of one that closed itself.
  if (closed_itself(key)) return std::unexpected(PortalError::failed(std::string(kClosedItself)));
  if (live) {
    bool current = false;
    {
      auto held = lock(browser_mutex);
      current = browser && browser->run == live->browser_run && browser->browser.is_running();
      if (live->scope != scope) {
        // The portal's scope changed: its page goes, with a private context.
        if (current) close_target(*live);
        current = false;
      }
    }
    // A page of the same scope is reused as it is, with no navigation; one of
    // a browser that has gone is dead and opens again below.
    if (current) return {};
    live.reset();
  }

  auto opened = open(key, scope);
  if (!opened) return std::unexpected(opened.error());
  {
    auto held = lock(adopted_mutex);
    adopted.erase(key);
  }
  std::expected<void, PortalError> navigation;
  const std::string_view trimmed = text::trim(url);
  if (load && !trimmed.empty()) {
    auto address = normalize_url(trimmed);
    if (!address) {
      navigation = std::unexpected(address.error());
    } else if (auto went = opened->first.page.navigate(*address); !went) {
      navigation = std::unexpected(PortalError::from(went.error()));
    }
  }
  live.emplace(std::move(opened->first));
  return navigation;
}

}  // namespace portals

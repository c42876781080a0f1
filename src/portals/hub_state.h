#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_reply.h"
#include "cdp/browser.h"
#include "cdp/page.h"
#include "portals/error.h"
#include "portals/hub.h"

// The hub's data and the steps its public calls are made of; for the hub's
// own files and its tests.
//
// Locks, always in this order: a slot's lock, then `browser`, then at most
// one map lock at a time (each released before the next is taken). The
// `front` lock is taken with only a slot's lock held, and nothing is taken
// inside it. Only the
// deferred closing reverses slot and browser, and it only tries both. A
// frame only tries a slot's lock. Every lock is a scoped guard, so a section
// that throws leaves nothing locked; the hub's public calls catch what
// escapes and answer it as a Failed error.
namespace portals {

using Clock = std::chrono::steady_clock;
using Reply = bridge_wire::portal::PortalReply;
using Outcome = std::expected<Reply, PortalError>;

// Locks a hub lock. A holder that failed inside its section has already
// released it on the way out; what it was changing is used as it stands.
inline std::unique_lock<std::mutex> lock(std::mutex& mutex) { return std::unique_lock<std::mutex>(mutex); }

// The open page of one slot.
struct Live {
  cdp::Page page;
  std::string target;
  // popup windows shown in place, oldest first; the last is shown
  std::vector<std::pair<std::string, cdp::Page>> followed;
  std::optional<std::string> owned_context;  // disposed with the page
  std::optional<std::string> context;        // none: the default context
  Scope scope;
  // Which browser the page was opened in: a page of an earlier browser is
  // dead and opens again on its next use.
  std::uint64_t browser_run = 0;

  cdp::Page& shown() { return followed.empty() ? page : followed.back().second; }
};

struct SlotCell {
  std::mutex mutex;
  std::optional<Live> live;
};
// Shared: a slot removed from the map stays valid for whoever holds it.
using Slot = std::shared_ptr<SlotCell>;

// A popup window parked for the desktop to adopt.
struct Unclaimed {
  cdp::Page page;
  std::string owner;  // primary key of the opener's portal
  std::optional<std::string> context;
  Scope scope;
  Clock::time_point since;
  // Handed to the desktop, which may be making its node: kept for it until
  // adopted or expired, never taken back to be shown in place.
  bool offered = false;
};

// The popup a portal took over: its target, in the browser run it lives in
// (a target of an ended browser is gone, not closed by its page).
struct Adoption {
  std::string target_id;
  std::uint64_t browser_run = 0;
};

// A portal's extra tabs.
struct Tabs {
  std::vector<std::string> list;
  std::map<std::string, std::pair<std::string, std::string>> seen;  // key -> (title, url)
  std::uint64_t opening = 0;
  std::uint64_t active = 0;  // 0: the portal's own page, k: list[k - 1]
  std::uint64_t generation = 0;
};

struct RunningBrowser {
  cdp::Browser browser;
  std::string major;
  std::uint64_t run = 0;
};

inline constexpr std::chrono::seconds kLaunchTimeout{30};
inline constexpr std::uint32_t kPageWidth = 1440;
inline constexpr std::uint32_t kPageHeight = 900;
inline constexpr std::string_view kDefaultMajor = "140";
inline constexpr std::chrono::seconds kSeparateWindow{5};
inline constexpr std::chrono::seconds kUnclaimedLifetime{60};
inline constexpr size_t kUnclaimedPerPortal = 8;
inline constexpr std::string_view kBlockedPopup = "about:blank#blocked";
inline constexpr std::string_view kClosedItself = "the page closed itself";
inline constexpr size_t kMaxExtraTabs = 9;
inline constexpr std::chrono::milliseconds kAfterInputPause{150};

struct PortalHub::State {
  State(std::filesystem::path profile_dir, std::optional<std::filesystem::path> program,
        std::optional<std::string> korvale_browser, std::optional<std::string> path);

  std::filesystem::path profile_dir;
  std::optional<std::filesystem::path> program;
  std::optional<std::string> korvale_browser;  // for find_browser when no program
  std::optional<std::string> search_path;
  std::chrono::nanoseconds launch_timeout = kLaunchTimeout;

  std::mutex browser_mutex;
  std::optional<RunningBrowser> browser;
  std::uint64_t browser_runs = 0;  // under browser_mutex

  // The browser paints only the page in front of its window, and a capture
  // or pointer input on a page behind waits for a paint that never comes:
  // whoever needs the page drawn brings it to front and keeps it there, under
  // this lock, until done.
  std::mutex front_mutex;

  std::mutex slots_mutex;
  std::map<std::string, Slot> slots;
  std::mutex scopes_mutex;
  std::map<std::string, Scope> scopes;
  std::mutex contexts_mutex;
  std::map<std::string, std::string> contexts;
  std::mutex separate_mutex;
  std::map<std::string, Clock::time_point> separate_since;
  std::mutex unclaimed_mutex;
  std::map<std::string, Unclaimed> unclaimed;
  std::mutex popups_mutex;
  std::map<std::string, std::vector<Popup>> popups;
  std::mutex adopted_mutex;
  std::map<std::string, Adoption> adopted;
  std::mutex tabs_mutex;
  std::map<std::string, Tabs> tabs;
  std::atomic<std::uint64_t> next_tab{1};
  std::mutex closing_mutex;
  std::vector<Slot> closing;

  // ---- keys and records (hub_state.cpp)
  Slot slot(const std::string& key);
  Slot find_slot(const std::string& key);  // no slot is made
  std::string active_key(const std::string& key);
  void saw(const std::string& key, const std::string& url, const std::string& title);
  Scope scope_of(const std::string& key);
  std::string major_version();

  // ---- opening (opening.cpp); the caller holds the slot's lock
  std::expected<void, PortalError> ensure_open(const std::string& key, std::optional<Live>& live, const Scope& scope,
                                               const std::string& url, bool load);
  std::expected<std::pair<Live, std::string>, PortalError> open(const std::string& key, const Scope& scope);
  // Under the browser lock: a running browser, launched anew when there is
  // none or it has gone.
  std::expected<void, PortalError> ensure_browser();
  void forget_browser_state();
  // Under the browser lock: closes a live page's target (failures ignored).
  void close_target(const Live& live);

  // ---- popups (popups.cpp)
  void set_separate(const std::string& key, bool on);
  bool is_separate(const std::string& key);
  void follow_popups(const std::string& key, Live& live);
  bool adopted_anywhere(const std::string& target_id);
  // A popup no portal may follow in place: another portal adopted it, or it
  // waits for the node the desktop was offered.
  bool claimed(const std::string& target_id);
  std::vector<std::string> expired(const std::string& key);
  void wait(const std::string& key, const std::string& target_id, const std::string& url, cdp::Page page,
            const Scope& scope, std::optional<std::string> context);
  std::vector<Popup> take_popups(const std::string& key);
  std::expected<void, PortalError> adopt(const std::string& key, const std::string& target_id);
  // Once true it stays so until the portal is closed: nothing opens the
  // portal's address again in a page of its own meanwhile.
  bool closed_itself(const std::string& key);

  // ---- closing (closing.cpp)
  void close_later(std::vector<std::string> keys);
  void sweep_closing();
  void close_slot(const std::string& key);
  bool close(const std::string& key);
  void shutdown();

  // ---- operations (run_as.cpp, apply.cpp)
  Outcome run_as(const std::string& key, const std::string& url, const bridge_wire::portal::PortalOp& op,
                 bool as_agent);
  Outcome apply(cdp::Page& page, const bridge_wire::portal::PortalOp& op);

  // ---- tabs (tabs.cpp)
  // `portal_url`: the portal's own address, loaded when its page opens.
  Outcome tab_new(const std::string& key, const std::string& portal_url, const std::optional<std::string>& url);
  Outcome tab_select(const std::string& key, std::uint64_t index);
  Outcome tab_close(const std::string& key, std::uint64_t index);
  Outcome tab_list(const std::string& key);
  PortalError tab_gone(const std::string& key);
  std::expected<void, PortalError> open_tab(const std::string& tab_key, const std::optional<std::string>& context,
                                            const Scope& scope);
  TabList tabs_of(const std::string& key);

  // ---- frames and scopes (frames.cpp)
  std::optional<cdp::Frame> frame(const std::string& key, std::uint8_t quality, std::uint32_t max_width);
  std::expected<std::optional<cdp::Frame>, PortalError> open_and_frame(const std::string& key, const std::string& url,
                                                                       std::uint8_t quality, std::uint32_t max_width);
  void set_scope(const std::string& key, Scope scope);
};

// Brings the page to front and holds it there for the scope (the `front`
// lock); a failure to bring it shows in the call that follows.
std::unique_lock<std::mutex> in_front(PortalHub::State& state, cdp::Page& page);

// The text of an exception that reached the hub's edge.
std::string fault_text(std::exception_ptr fault);

// Runs one public call of the hub; a fault that escapes it becomes `fallback`
// of the fault's text (every lock it held was released on the way out).
template <typename Fn, typename Fallback>
auto at_edge(Fn&& fn, Fallback&& fallback) -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    return fallback(fault_text(std::current_exception()));
  }
}

}  // namespace portals

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_reply.h"
#include "cdp/page.h"
#include "portals/error.h"

// The one browser of a host service and every portal page in it. Its
// callers (the bridges' portal runners, the desktops' portal requests) use
// it at once, each on its own thread; one operation per page at a time.
//
//   PortalHub hub(state / "browser", std::nullopt, config.korvale_browser, config.path);
//   hub.set_scope(key, Scope{Scope::Named{workspace}});
//   auto reply = hub.run_as(key, node_url, PortalOp::Navigate{"example.com"}, true);
//   auto picture = hub.frame(key, 70, 1024);   // nothing while an operation runs
//
// Every call may come from any thread and none throws. `run_as`, `adopt` and
// `close` block for as long as the page takes (each DevTools wait is bounded
// at 30 s, a browser start too); `frame` never waits for a page that an
// operation holds. The browser starts with the first page and again after it
// died; `shutdown` (and the destructor) ends it.
//
// A portal key is "{workspace}:{canvas}[@{layer}]:{node}"; a tab of it is
// "{key}#t{n}".
namespace portals {

// A portal's tabs as shown: (title, url) of its own page first, then of each
// extra tab, and the index of the shown one.
struct TabList {
  std::vector<std::pair<std::string, std::string>> tabs;
  std::uint64_t active = 0;
};

// A popup offered to the desktop.
struct Popup {
  std::string target_id;
  std::string url;
};

class PortalHub {
 public:
  // `program`: the browser to start; none chooses one as find_browser does
  // with `korvale_browser` and `path`.
  PortalHub(std::filesystem::path profile_dir, std::optional<std::filesystem::path> program,
            std::optional<std::string> korvale_browser = std::nullopt, std::optional<std::string> path = std::nullopt);
  ~PortalHub();
  PortalHub(const PortalHub&) = delete;
  PortalHub& operator=(const PortalHub&) = delete;

  // One operation on the portal's shown page, opened at `url` when it has
  // none. An agent's pointer actions show the agent cursor.
  std::expected<bridge_wire::portal::PortalReply, PortalError> run_as(const std::string& key, const std::string& url,
                                                                      const bridge_wire::portal::PortalOp& op,
                                                                      bool as_agent);

  // A frame of the shown page; nothing when it has no page or an operation
  // holds it. Never fails.
  std::optional<cdp::Frame> frame(const std::string& key, std::uint8_t quality, std::uint32_t max_width);
  // The same, opening the page at `url` first when there is none.
  std::expected<std::optional<cdp::Frame>, PortalError> open_and_frame(const std::string& key, const std::string& url,
                                                                       std::uint8_t quality, std::uint32_t max_width);

  void set_separate(const std::string& key, bool on);
  // The popups parked for the portal since the last call, handed over once.
  std::vector<Popup> take_popups(const std::string& key);
  // The popup becomes the portal's page.
  std::expected<void, PortalError> adopt(const std::string& key, const std::string& target_id);
  // Whether the popup the portal adopted has closed itself; false for a
  // portal that never adopted one.
  bool closed_itself(const std::string& key);
  TabList tabs(const std::string& key);

  // Records the portal's scope; a page of another scope reopens on next use.
  void set_scope(const std::string& key, Scope scope);
  // Closes the portal's pages (they open again on next use); true when it
  // had a live page.
  bool close(const std::string& key);
  // Closes every page and ends the browser.
  void shutdown();
  // The running browser's process, for diagnostics and tests.
  std::optional<pid_t> browser_pid();

  // The hub's data and steps (portals/hub_state.h), for its own files and
  // tests.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The primary key of a key: the part before its first "#t".
std::string_view primary(std::string_view key);
// What an agent or the user typed as a loadable address: http, https and
// about:blank only; a bare host gets "https://" ("http://" for loopback).
// Other schemes (file:, data:, javascript:, ...) are refused as Invalid, so
// nobody points a page at the host's files or runs script through the bar.
std::expected<std::string, PortalError> normalize_url(std::string_view text);
inline constexpr std::string_view kAddressRefusal = "portals open only http:// or https:// addresses, or about:blank";
// At most 1 MiB of a page's text, cut on a character boundary and marked.
inline constexpr size_t kCapBytes = 1'048'576;
inline constexpr std::string_view kCapMark = "\n\u2026 (cut at 1 MiB)";
std::string cap(std::string text);

// The element a portal selector names, as the DevTools client addresses it.
cdp::Target target(const bridge_wire::portal::PortalSelector& selector);

// The user-agent text of a preset name (ASCII case ignored) for a browser
// of this major version: none for the browser's own ("", "desktop",
// "default"); an unknown name is Invalid, with the refusal text to show.
std::expected<std::optional<std::string>, PortalError> user_agent(std::string_view name, std::string_view major);

}  // namespace portals

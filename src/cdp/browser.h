#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdp/browser_exit.h"
#include "cdp/error.h"
#include "cdp/page.h"

// One headless browser started on a profile folder, and the pages and
// browser contexts opened in it over its DevTools port. Its owner uses it
// from one thread at a time; dropping it kills the browser.
namespace cdp {

struct LaunchOptions {
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
  bool headless = true;
};

// One page target of the browser.
struct PageTarget {
  std::string target_id;
  std::optional<std::string> opener_id;  // the page that opened this popup
  std::string url;
  std::optional<std::string> context_id;
};

struct OpenedPage {
  Page page;
  std::string target_id;
  // The context made for this page by open_page(separate); its owner
  // disposes it when closing the page.
  std::optional<std::string> context_id;
};

// The browser program: KORVALE_BROWSER when it names a file (the caller
// passes its value), else the first known name along PATH. Only absolute
// PATH entries are searched: an empty or relative one would pick a program
// from whatever the working directory is.
Result<std::filesystem::path> find_browser(const std::optional<std::string>& korvale_browser,
                                           const std::optional<std::string>& path);

// Closes whatever browser still answers on the port. Never fails. Blocks up
// to 10 s for the port to go quiet after asking it to close.
void close_stale(std::uint16_t port);

class Browser {
 public:
  // The profile folder is made 0700 (it holds the pages' cookies and
  // storage). The browser runs in a process group of its own, which is
  // killed whole when the Browser is dropped; one that ends on its own is
  // reaped at once, the rest of its group with it.
  static Result<Browser> launch(const std::filesystem::path& program, const std::filesystem::path& profile,
                                const LaunchOptions& options);

  Browser(Browser&&) noexcept;
  Browser& operator=(Browser&&) noexcept;
  ~Browser();

  bool is_running();
  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // The browser-level connection, opened on first use. Its address must be
  // ws://127.0.0.1 on this browser's port.
  Result<Page*> control();
  // (product, user agent)
  Result<std::pair<std::string, std::string>> version();
  Result<std::string> create_context();
  // A page that fails half-way (target made, connection failed) is closed
  // again, and so is a context made for it: nothing is left behind.
  Result<OpenedPage> open_page(bool separate);
  Result<OpenedPage> open_page_in(const std::optional<std::string>& context_id);
  Result<std::vector<PageTarget>> pages();
  // A target id that is not one (only letters, digits, ".", "_", "-")
  // fails as a missing target does, with Connection.
  Result<Page> attach(const std::string& target_id);
  Result<void> close_page(const std::string& target_id, const std::optional<std::string>& context_id);

 private:
  Browser(pid_t pid, std::unique_ptr<BrowserExit> exit) : pid_(pid), exit_(std::move(exit)) {}
  void end();

  std::optional<Page> control_;
  pid_t pid_ = -1;  // -1 once moved from
  std::uint16_t port_ = 0;
  std::unique_ptr<BrowserExit> exit_;
};

}  // namespace cdp

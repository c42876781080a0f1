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
#include "cdp/browser_output.h"
#include "cdp/error.h"
#include "cdp/page.h"

// One headless browser started on a profile folder, and the pages and
// browser contexts opened in it over its DevTools pipe (descriptors 3 and 4
// of the browser: no port, so no other local user can drive it). Its owner
// uses it from one thread at a time, its pages each from one thread; dropping
// it ends the browser.
namespace cdp {

class Connection;

struct LaunchOptions {
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
  bool headless = true;
  Waits waits;  // of the browser's own session and of every page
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

// Ends a browser an earlier run left on the profile (its lock names a live
// process of this user running on the profile), which a new one would hand
// its start to. Never fails. Blocks up to 10 s for it to go.
void close_stale(const std::filesystem::path& profile);

class Browser {
 public:
  // The profile folder is made 0700 (it holds the pages' cookies and
  // storage), and the browser writes its files with umask 077. The browser
  // runs in a session and process group of its own, which is ended whole
  // when the Browser is dropped; one that ends on its own is reaped at once,
  // the rest of its group with it. Started once it answers on the pipe.
  static Result<Browser> launch(const std::filesystem::path& program, const std::filesystem::path& profile,
                                const LaunchOptions& options);

  Browser(Browser&&) noexcept;
  Browser& operator=(Browser&&) noexcept;
  ~Browser();

  bool is_running();
  pid_t pid() const { return pid_; }

  // The browser's own session.
  Result<Page*> control();
  // (product, user agent), as the browser answered at its start.
  Result<std::pair<std::string, std::string>> version();
  Result<std::string> create_context();
  // A page that fails half-way (target made, connection failed) is closed
  // again, and so is a context made for it: nothing is left behind.
  Result<OpenedPage> open_page(bool separate);
  Result<OpenedPage> open_page_in(const std::optional<std::string>& context_id);
  Result<std::vector<PageTarget>> pages();
  // A session attached to the target (flat, on the one connection). A
  // missing target, or an id that is not one (only letters, digits, ".",
  // "_", "-"), fails with Connection.
  Result<Page> attach(const std::string& target_id);
  Result<void> close_page(const std::string& target_id, const std::optional<std::string>& context_id);

 private:
  Browser(pid_t pid, std::unique_ptr<BrowserExit> exit, std::shared_ptr<Connection> connection, Waits waits);
  void end();

  std::optional<Page> control_;
  pid_t pid_ = -1;  // -1 once moved from
  std::shared_ptr<Connection> connection_;
  Waits waits_;
  std::pair<std::string, std::string> version_;
  std::unique_ptr<BrowserExit> exit_;
  // Its standard error, read while it runs.
  std::unique_ptr<BrowserOutput> output_;
};

}  // namespace cdp

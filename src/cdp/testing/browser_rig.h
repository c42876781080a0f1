#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/browser.h"

// What browser tests share: the browser they may start and the pages they
// load. As root (CI) Chromium refuses to start without --no-sandbox, which
// the product never adds: tests start it through a wrapper that adds that
// one switch and nothing else.
namespace cdp::testing {

// Whether Debian's chromium is installed (tests that need it skip without).
bool have_chromium();

// Writes the wrapper into `folder` and gives its path; set it as
// KORVALE_BROWSER or hand it to Browser::launch.
std::filesystem::path sandboxless_browser(const std::filesystem::path& folder);

// A headless browser on a fresh profile under `folder`.
Result<Browser> launch_test_browser(const std::filesystem::path& folder);

// A web server on 127.0.0.1 at a free port, serving fixed pages until it is
// dropped:
//   /hello     <h1>Hi</h1>, a button "Go" and a password field holding "s3"
//   /form      a text field #name, a password field #secret, a button #copy
//              writing the text field into #out, title "Form"
//   /controls  a checkbox #agree, a select #colour (Red, Green, Blue)
//   /popup     a link #open with target=_blank to /form
//   /frame     an iframe showing /form
//   /block     a page filled with one colour (rgb 200, 30, 160), title "Block"
//   /closes    a button #bye whose click closes the window
//   /console   a page that logs "hello from the page" on a button #log
//   /alert     a button #warn that raises alert("careful")
class TestPages {
 public:
  TestPages();
  ~TestPages();
  TestPages(const TestPages&) = delete;
  TestPages& operator=(const TestPages&) = delete;

  // "http://127.0.0.1:{port}{path}"
  std::string url(std::string_view path) const;
  // Serves `html` at `path` from now on (a test's own page).
  void add(const std::string& path, std::string html);

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

}  // namespace cdp::testing

#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "cdp/browser.h"
#include "cdp/testing/browser_processes.h"
#include "cdp/testing/browser_rig.h"
#include "test_support/test_support.h"

namespace cdp {
// Failures show as their display text in test output.
inline void PrintTo(const CdpError& error, std::ostream* out) { *out << error.display(); }
}  // namespace cdp

// A fixture for tests on the real browser: one headless browser on a fresh
// profile and one page in it, on about:blank. The test skips when chromium
// is not installed. At the end the browser is dropped and no process of it
// may be left.
namespace cdp::testing {

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_chromium()) GTEST_SKIP() << "chromium is not installed";
    auto launched = launch_test_browser(dir_.path());
    ASSERT_TRUE(launched) << launched.error().display();
    browser_.emplace(std::move(*launched));
    auto opened = browser_->open_page(false);
    ASSERT_TRUE(opened) << opened.error().display();
    target_id_ = opened->target_id;
    page_.emplace(std::move(opened->page));
  }

  void TearDown() override {
    if (!browser_) return;
    const pid_t pid = browser_->pid();
    page_.reset();
    browser_.reset();
    // SIGKILL lands at once, but the helpers take a moment to be gone.
    EXPECT_TRUE(test_support::wait_until([&] { return browser_processes(pid, dir_ / "profile").empty(); },
                                         std::chrono::seconds(20), std::chrono::milliseconds(20)))
        << "a browser process outlived its test";
  }

  Browser& browser() { return *browser_; }
  Page& page() { return *page_; }

  test_support::TempDir dir_;
  TestPages pages_;
  std::optional<Browser> browser_;
  std::optional<Page> page_;
  std::string target_id_;
};

}  // namespace cdp::testing

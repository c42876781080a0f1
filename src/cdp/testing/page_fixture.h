#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "cdp/browser.h"
#include "cdp/page.h"
#include "cdp/testing/browser_rig.h"
#include "test_support/test_support.h"

// A test that drives one page of a real browser: a fresh folder, the test
// pages, a test browser and one page in it. The browser ends with the test,
// and the test fails if its process is still there afterwards.
namespace cdp::testing {

// Whether the process is gone (a zombie waiting for its parent counts).
inline bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_chromium()) GTEST_SKIP() << "chromium is not installed";
    auto browser = launch_test_browser(folder_.path());
    ASSERT_TRUE(browser) << browser.error().display();
    browser_.emplace(std::move(*browser));
    auto opened = browser_->open_page(false);
    ASSERT_TRUE(opened) << opened.error().display();
    page_.emplace(std::move(opened->page));
  }

  void TearDown() override {
    if (!browser_) return;
    const pid_t pid = browser_->pid();
    page_.reset();
    browser_.reset();
    EXPECT_TRUE(test_support::wait_until([pid] { return process_gone(pid); })) << "the browser outlived the test";
  }

  Page& page() { return *page_; }

  // Loads one of the test pages (or one added with pages_.add) and waits
  // for it: ASSERT_TRUE(open("/form")).
  ::testing::AssertionResult open(std::string_view path) {
    auto loaded = page_->navigate(pages_.url(path));
    if (!loaded) return ::testing::AssertionFailure() << path << ": " << loaded.error().display();
    return ::testing::AssertionSuccess();
  }

  // The value of an expression, or the error's text.
  std::string value_of(std::string_view expression) {
    auto value = page_->evaluate(expression);
    return value ? *value : "error: " + value.error().display();
  }

  test_support::TempDir folder_;
  TestPages pages_;
  std::optional<Browser> browser_;
  std::optional<Page> page_;
};

}  // namespace cdp::testing

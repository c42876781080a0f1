#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cdp/page.h"
#include "cdp/testing/browser_fixture.h"

// The browser fixture with what tests of page operations ask of a page:
// loading one of the test pages, and reading a value from it.
namespace cdp::testing {

class PageFixture : public BrowserTest {
 protected:
  // Loads one of the test pages (or one added with pages_.add) and waits
  // for it: ASSERT_TRUE(open("/form")).
  ::testing::AssertionResult open(std::string_view path) {
    auto loaded = page().navigate(pages_.url(path));
    if (!loaded) return ::testing::AssertionFailure() << path << ": " << loaded.error().display();
    return ::testing::AssertionSuccess();
  }

  // The value of an expression, or the error's text.
  std::string value_of(std::string_view expression) {
    auto value = page().evaluate(expression);
    return value ? *value : "error: " + value.error().display();
  }
};

}  // namespace cdp::testing

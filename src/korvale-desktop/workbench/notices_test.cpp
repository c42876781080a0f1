/*
 * Checks which manual address wins, using a temporary folder that holds a real index.html as the
 * shipped manual.
 */
#include "korvale-desktop/workbench/notices.h"

#include <gtest/gtest.h>

#include "test_support/test_support.h"

namespace korvale_desktop::workbench {
namespace {

TEST(WorkbenchManual, AUsableAddressWinsElseTheShippedManualAsAFileUrl) {
  test_support::TempDir dir;
  const auto docs = dir / "my docs";
  test_support::write_file(docs / "index.html", "<html></html>");
  // The temporary path already starts with a slash, so two slashes after the scheme are enough;
  // the space in the folder name proves the %20 escaping.
  const std::string shipped = "file://" + dir.path().string() + "/my%20docs/index.html";
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> target;
  };
  const std::vector<Case> cases = {
      {"  HTTPS://Docs.Example/Start  ", "HTTPS://Docs.Example/Start"},
      {"file:///opt/manual/index.html", "file:///opt/manual/index.html"},
      {"ftp://docs.example/", shipped},
      {"   ", shipped},
      {std::string("https://docs.example/\xff"), shipped},
      {std::nullopt, shipped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manual_address(c.env ? std::optional<std::string_view>(*c.env) : std::nullopt, docs), c.target)
        << c.env.value_or("(unset)");
  }
  // A folder without index.html gives the same empty answer as no folder at all.
  EXPECT_EQ(manual_address(std::nullopt, dir / "nowhere"), std::nullopt);
  EXPECT_EQ(manual_address(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace korvale_desktop::workbench

/*
 * Covers the environment entries built for bridge terminals, the lookup of the tool beside the
 * service, and the parsing and choice of loopback bridge addresses. The environment tests work on
 * path text alone, while the lookup test needs real files in a temporary folder.
 */
#include "korvaled/bridges/host_port/tool_env.h"

#include <gtest/gtest.h>

#include "korvaled/bridges/bridge_address.h"
#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;

TEST(ToolEnv, TheToolFolderGoesInFrontOfThePathTheTerminalWillHave) {
  // This path need not exist, because cli_env never touches the disk.
  const fs::path tool = "/opt/k/bin/korvale";
  struct Case {
    std::string name;
    Pairs requested;
    std::optional<std::string> search_path;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"the login PATH", {}, "/usr/bin:/bin", "/opt/k/bin:/usr/bin:/bin"},
      {"the request's own, last one wins, any case", {{"PATH", "/a"}, {"Path", "/b"}}, "/usr/bin", "/opt/k/bin:/b"},
      {"none at all", {}, std::nullopt, "/opt/k/bin:"},
  };
  for (const auto& c : cases) {
    const auto env = cli_env(tool, c.requested, c.search_path);
    // An ASSERT, because the lines below index up to env[2] and a shorter result would be read out
    // of bounds.
    ASSERT_EQ(env.size(), 3u) << c.name;
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"KORVALE_CLI", tool.string()})) << c.name;
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"KORVALE_BRIDGE_CLI", tool.string()})) << c.name;
    EXPECT_EQ(env[2].first, "PATH") << c.name;
    EXPECT_EQ(env[2].second, c.path) << c.name;
  }
  // A folder with ":" in its name would split into two PATH entries.
  EXPECT_EQ(cli_env("/odd:dir/korvale", {}, "/usr/bin").size(), 2u);
}

TEST(ToolEnv, BrowserIsTheToolOnlyWhenNoneIsChosen) {
  const fs::path tool = "/opt/k/bin/korvale";
  EXPECT_EQ(browser_env(tool, {}, false), (Pairs{{"BROWSER", tool.string()}}));
  // The same request as above with the flag flipped, so the flag alone removes the entry.
  EXPECT_TRUE(browser_env(tool, {}, true).empty());
  EXPECT_TRUE(browser_env(tool, {{"Browser", "firefox"}}, false).empty());
}

TEST(ToolEnv, TheToolBesideTheServiceIsFoundByItsName) {
  test_support::TempDir temp;
  // Empty files are enough: the lookup asks for a regular file and checks neither content nor
  // permission to execute.
  test_support::write_file(temp / "korvale", "");
  test_support::write_file(temp / "korvale-0.1.30", "");
  // The service file itself is never created, since its path serves just to derive the tool's
  // name.
  EXPECT_EQ(installed_cli(temp / "korvaled"), temp / "korvale");
  EXPECT_EQ(installed_cli(temp / "korvale-server-0.1.30"), temp / "korvale-0.1.30");
  // A plain "korvale" exists here, so this also proves that a versioned service does not fall back
  // to a tool without its version.
  EXPECT_FALSE(installed_cli(temp / "korvale-server-0.2"));
}

TEST(BridgeAddress, OnlyAFullDottedQuadReadsAndReservedAddressesAreNeverDrawn) {
  struct Case {
    std::string text;
    bool reads;
  };
  // The refused texts include too few and too many parts, trailing characters, an IPv6 address and
  // the empty string. The last one is a good address followed by a space, so the whole text has to
  // match.
  for (const auto& c : std::vector<Case>{{"127.12.34.56", true},
                                         {"127.1.2", false},
                                         {"127.1.2.3.4", false},
                                         {"127.001.2.3x", false},
                                         {"::1", false},
                                         {"", false},
                                         {"127.100.100.100 ", false}}) {
    const auto parsed = bridge_address::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.reads) << c.text;
    if (parsed) {
      // Formatting the parsed address must give back the same text.
      EXPECT_EQ(bridge_address::text(*parsed), c.text);
    }
  }
  for (const char* reserved : {"127.0.0.1", "127.0.0.0", "127.255.255.255", "127.0.0.53"}) {
    // The parse result is dereferenced unchecked, so an address added to this list must be one
    // that parse accepts.
    EXPECT_TRUE(bridge_address::excluded(*bridge_address::parse(reserved))) << reserved;
  }
  auto drawn = bridge_address::for_this_start();
  // Stops the test when no address was obtained, before the lines below dereference it.
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(bridge_address::excluded(*drawn));
  EXPECT_TRUE(bridge_address::text(*drawn).starts_with("127."));
}

}  // namespace
}  // namespace korvaled::bridges

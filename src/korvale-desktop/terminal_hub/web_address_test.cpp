/*
 * Checks which addresses may be opened, first on the address test alone and then through a hub
 * whose view shows terminal hyperlinks. The second case needs no host: it puts a view into the
 * hub's map by hand and asks for links by cell.
 */
#include "korvale-desktop/terminal_hub/web_address.h"

#include "korvale-desktop/terminal_hub/hub.h"

#include <gtest/gtest.h>

namespace korvale_desktop::terminal_hub {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostMayBeOpened) {
  const std::vector<std::pair<std::string_view, bool>> cases{
      {"https://example.org/a?b#c", true},
      {"http://localhost:8080", true},
      {"HTTPS://Example.org", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ssh://host", false},
      {"https://", false},
      {"https:///path", false},
      {"http:example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  for (const auto& [address, openable] : cases) EXPECT_EQ(openable_address(address), openable) << address;
}

TEST(WebAddress, ATerminalsLinksToOtherSchemesAreNotOffered) {
  auto made = TerminalHub::inner("/nowhere", "desk", nullptr);
  const TerminalHub& hub = made.first;
  auto view = make_view(host_wire::terminal::status::Running{}, 1, 40, 3);
  (void)view->lock()->model.advance(
      "\x1b]8;;file:///etc/passwd\x07secret\x1b]8;;\x07 \x1b]8;;https://example.org/\x07site\x1b]8;;\x07");
  // On row 0 "secret" fills columns 0 to 5 and "site" columns 7 to 10, so column 1 hits the file
  // link and column 8 the https one. The key "w:c:9" has no view.
  hub.shared().views.with([&](auto& views) { views["w:c:1"] = view; });
  EXPECT_FALSE(hub.link_at("w:c:1", 0, 1));
  EXPECT_EQ(hub.link_at("w:c:1", 0, 8), "https://example.org/");
  EXPECT_FALSE(hub.link_at("w:c:9", 0, 8));
}

}  // namespace
}  // namespace korvale_desktop::terminal_hub

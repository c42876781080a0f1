/*
 * Checks that link_at offers an https link, but neither a file link nor anything for a key without
 * a view.
 */
#include "korvale-desktop/machines/terminal_hub/hub.h"
#include "korvale-desktop/machines/terminal_hub/hub_inner.h"
#include "korvale-desktop/machines/terminal_hub/job.h"

#include <gtest/gtest.h>

namespace korvale_desktop::machines::terminal_hub {
namespace {

TEST(WebAddress, ATerminalsLinksToOtherSchemesAreNotOffered) {
  auto made = TerminalHub::inner("/nowhere", "desk", nullptr);
  const TerminalHub& hub = made.first;
  auto view = make_view(host_wire::terminal::status::Running{}, 1, 40, 3);
  (void)view->lock()->model.advance(
      "\x1b]8;;file:///etc/passwd\x07secret\x1b]8;;\x07 \x1b]8;;https://example.org/\x07site\x1b]8;;\x07");
  shared(hub).views.with([&](auto& views) { views["w:c:1"] = view; });
  // The escape sequences take no cells: "secret" fills columns 0 to 5, the space 6 and "site" 7 to
  // 10, so column 1 meets the file link and column 8 the https one.
  EXPECT_FALSE(hub.link_at("w:c:1", 0, 1));
  EXPECT_EQ(hub.link_at("w:c:1", 0, 8), "https://example.org/");
  EXPECT_FALSE(hub.link_at("w:c:9", 0, 8));
}

}  // namespace
}  // namespace korvale_desktop::machines::terminal_hub

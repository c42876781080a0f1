// Portal frames as the hub's frames and input threads exchange them with a
// scripted host (the real service runs no browser yet), and the rules by
// which one frame changes what the canvas shows.
#include "korvale-desktop/machines/portal_frames/portals.h"

#include <gtest/gtest.h>

#include "korvale-desktop/machines/terminal_hub/testing/hub_stage.h"
#include "korvale-desktop/testing/hub_fixtures.h"
#include "korvale-desktop/testing/jpeg.h"
#include "platform/base64/base64.h"
#include "platform/sys/thread_set.h"
#include "test_support/test_support.h"

namespace korvale_desktop::machines::portal_frames {
namespace {

namespace body = host_wire::body;
namespace portal = host_wire::portal;
using bridge_wire::portal::PortalOp;
using korvale_desktop::testing::HubOnHost;
using korvale_desktop::testing::is;
using korvale_desktop::testing::ScriptedHost;
using korvale_desktop::testing::TerminalHub;
using test_support::wait_until;

std::string jpeg_base64(int width, int height) {
  return base64::encode(korvale_desktop::testing::jpeg_of_colour(width, height, 128, 128, 128));
}

const portal::PortalRef kRef{{"w", "c", "base"}, 4};
const std::string kKey = "w:c:4";

portal::Frame frame(std::optional<std::string> picture, std::string url = "https://a.test/") {
  portal::Frame f;
  f.jpeg_base64 = std::move(picture);
  f.url = std::move(url);
  f.title = "A";
  f.width = 8;
  f.height = 4;
  return f;
}

TEST(PortalFrames, OneFrameChangesWhatTheCanvasShowsByTheRules) {
  Portals portals;
  portals.touch(kKey, kRef, "https://a.test/", 800);
  const std::string picture = jpeg_base64(8, 4);

  EXPECT_TRUE(portals.apply(kKey, std::unexpected(std::string("timed out"))));
  EXPECT_FALSE(portals.apply(kKey, std::unexpected(std::string("timed out")))) << "the same failure again";
  ASSERT_TRUE(portals.apply(kKey, frame(picture)));
  const Image first = portals.shot(kKey)->image;
  ASSERT_TRUE(first);
  EXPECT_FALSE(portals.shot(kKey)->error);

  // The same picture again: kept, not decoded anew; the page's facts update.
  auto same = frame(picture, "https://a.test/next");
  same.tabs = {{"A", "https://a.test/"}, {"B", "https://b.test/"}};
  same.active_tab = 1;
  EXPECT_TRUE(portals.apply(kKey, same));
  auto shot = *portals.shot(kKey);
  EXPECT_EQ(shot.image, first);
  EXPECT_EQ(shot.url, "https://a.test/next");
  EXPECT_EQ(shot.tabs, 2u);
  EXPECT_EQ(shot.active_tab, 1u);

  // No picture: picture, address and title stay; closing is noted once.
  auto bare = frame(std::nullopt, "https://ignored.test/");
  bare.closed = true;
  bare.popups = {{"target-1", "https://pop.test/"}};
  EXPECT_TRUE(portals.apply(kKey, bare));
  EXPECT_TRUE(portals.apply(kKey, bare));
  EXPECT_EQ(portals.shot(kKey)->url, "https://a.test/next");
  EXPECT_EQ(portals.shot(kKey)->image, first);
  EXPECT_EQ(portals.take_closed("w:c:"), std::vector<std::string>{kKey});
  EXPECT_EQ(portals.take_popups("w:c:").size(), 2u);
  EXPECT_TRUE(portals.take_popups("w:c:").empty());

  // A picture that does not decode leaves the old one.
  EXPECT_FALSE(portals.apply(kKey, frame(std::string("!!!!"), "https://a.test/next")));
  EXPECT_EQ(portals.shot(kKey)->image, first);

  // A new picture retires the old one for the UI to release.
  EXPECT_TRUE(portals.apply(kKey, frame(jpeg_base64(16, 8))));
  EXPECT_NE(portals.shot(kKey)->image, first);
  EXPECT_EQ(portals.take_retired(), std::vector<Image>{first});

  // Forgotten while its request was out: the answer is dropped.
  const Image last = portals.shot(kKey)->image;
  portals.forget(kKey);
  EXPECT_FALSE(portals.apply(kKey, frame(picture)));
  EXPECT_FALSE(portals.shot(kKey));
  EXPECT_EQ(portals.take_retired(), std::vector<Image>{last});
}

TEST(PortalFrames, ThreadsFetchFramesAndDeliverInputThroughTheHost) {
  ScriptedHost host({"portals"});
  const std::string picture = jpeg_base64(8, 4);
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (is<body::PortalFrame>(request)) return body::PortalFrameData{frame(picture)};
    if (const auto* input = std::get_if<body::PortalInput>(&request)) {
      if (std::holds_alternative<PortalOp::Back>(input->op.value)) return body::PortalReplied{};
      return host_wire::error_response(host_wire::ErrorCode::NotFound, "no such tab");
    }
    return std::nullopt;
  });
  HubOnHost rig;
  Portals& portals = rig.hub().portals();
  portals.input(kKey, PortalOp{PortalOp::Back{}});  // never touched: nothing is sent
  rig.connect(host);
  portals.touch(kKey, kRef, "https://a.test/", 640);
  ASSERT_TRUE(wait_until([&] { return portals.shot(kKey) && portals.shot(kKey)->image; }));
  // The host notes a request only once its answer has gone out: the
  // picture can be here before the request is.
  ASSERT_TRUE(host.wait_for(is<body::PortalFrame>));
  const auto request = [&] {
    for (const auto& r : host.requests()) {
      if (const auto* f = std::get_if<body::PortalFrame>(&r)) return f->payload;
    }
    return portal::FrameRequest{};
  }();
  EXPECT_EQ(request, (portal::FrameRequest{kRef, "https://a.test/", true, 640, false}));

  portals.input(kKey, PortalOp{PortalOp::TabClose{1}});
  portals.input(kKey, PortalOp{PortalOp::Back{}});
  portals.input(kKey, PortalOp{PortalOp::Navigate{"file:///etc/passwd"}});
  ASSERT_TRUE(host.wait_for(is<body::PortalInput>, 3));
  std::vector<std::pair<std::string, std::string>> failures;
  ASSERT_TRUE(wait_until([&] {
    for (auto& failure : portals.take_failures("w:c:")) failures.push_back(std::move(failure));
    return failures.size() >= 2;
  }));
  ASSERT_EQ(failures.size(), 2u) << "a failed click or back is only logged";
  EXPECT_TRUE(failures[1].second.starts_with("could not open the page: ")) << failures[1].second;
  EXPECT_EQ(failures[0].first, kKey);
  EXPECT_TRUE(failures[0].second.starts_with("could not close the tab: ")) << failures[0].second;
  EXPECT_NE(failures[0].second.find("no such tab"), std::string::npos) << failures[0].second;
  portals.adopt(kRef, "target-9");
  portals.forget(kKey);
  ASSERT_TRUE(host.wait_for(is<body::PortalClose>));
  EXPECT_EQ(host.count(is<body::PortalAdopt>), 0u) << "a host without popups refuses adoptions itself";
}

// The portal loops are the hub's threads: the hub's end joins them while
// the host is still there, instead of leaving them to notice on their own
// (a test that ended first left them running past the program's end).
TEST(PortalFrames, TheHubsEndJoinsItsPortalThreads) {
  ScriptedHost host({"portals"});
  const std::string picture = jpeg_base64(8, 4);
  host.on([&](const host_wire::FrameBody& request) -> std::optional<host_wire::FrameBody> {
    if (is<body::PortalFrame>(request)) return body::PortalFrameData{frame(picture)};
    return std::nullopt;
  });
  const size_t before = test_support::threads_named("korvale-portal-");
  std::optional<TerminalHub> kept;
  {
    HubOnHost rig;
    kept = rig.hub();
    rig.connect(host);
    Portals& portals = rig.hub().portals();
    portals.touch(kKey, kRef, "https://a.test/", 640);
    ASSERT_TRUE(wait_until([&] { return portals.shot(kKey) && portals.shot(kKey)->image; }));
    // The frames and the input loop (each names itself as it starts).
    EXPECT_TRUE(wait_until([&] { return test_support::threads_named("korvale-portal-") == before + 2; }));
  }
  EXPECT_EQ(terminal_hub::testing::stage_of(*kept).connection_threads().running(), 0u);
  EXPECT_TRUE(wait_until([&] { return test_support::threads_named("korvale-portal-") == before; }));
}

}  // namespace
}  // namespace korvale_desktop::machines::portal_frames

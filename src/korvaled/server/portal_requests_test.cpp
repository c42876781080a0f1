#include "korvaled/server/portal_requests.h"

#include <gtest/gtest.h>

#include <thread>

#include "korvaled/server/accept_loop.h"
#include "korvaled/services/portal_service.h"
#include "korvaled/testing/test_client.h"
#include "platform/sys/unix_socket.h"
#include "test_support/test_support.h"

namespace korvaled::server {
namespace {

using namespace std::chrono_literals;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace op = bridge_wire::portal;

// A browser that never comes up: it notes that it was started, waits until
// the test lets it go, then fails. Whatever runs on a page meanwhile waits
// for it.
constexpr const char* kHeldBrowser = R"(#!/bin/sh
here=$(dirname "$0")
touch "$here/started"
while [ ! -e "$here/go" ]; do sleep 0.05; done
exit 1
)";

// The service's accept loop in this process, with a real portal hub whose
// browser is the held one.
struct PortalHost {
  PortalHost() {
    test_support::write_file(temp / "bin" / "browser", kHeldBrowser);
    std::filesystem::permissions(temp / "bin" / "browser", std::filesystem::perms::owner_all);
    daemon->registry = std::make_shared<terminals::Registry>(78);
    daemon->token = "secret";
    daemon->portals = std::make_shared<services::portals::PortalService>(
        temp / "state", (temp / "bin" / "browser").string(), std::string());
    auto fd = sys::unix_listen((temp / "k.sock").string(), 0600);
    EXPECT_TRUE(fd);
    listener = std::move(*fd);
    server = std::thread([fd = listener.get(), d = daemon] { serve(fd, d); });
  }
  ~PortalHost() {
    let_browser_go();
    daemon->stop->request("the tests are over");
    server.join();
    daemon->connections->stop_reading();
    (void)daemon->connections->wait_closed_until(std::chrono::steady_clock::now() + 20s);
    daemon->connections->close_and_join();
    daemon->portals->shutdown();
  }
  std::unique_ptr<testing::WireClient> attach(hw::Access access = hw::Access::Writable) {
    auto client = testing::WireClient::connect(temp / "k.sock");
    EXPECT_TRUE(client);
    EXPECT_TRUE((*client)->handshake());
    EXPECT_TRUE((*client)->attach(access == hw::Access::Writable ? "desk" : "watcher", "secret", access));
    return std::move(*client);
  }
  bool browser_started() const { return std::filesystem::exists(temp / "bin" / "started"); }
  void let_browser_go() const { test_support::write_file(temp / "bin" / "go", ""); }

  test_support::TempDir temp;
  std::shared_ptr<Daemon> daemon = std::make_shared<Daemon>();
  sys::Fd listener;
  std::thread server;
};

hw::portal::PortalRef portal(std::uint64_t node) { return {{"w1", "c1", "base"}, node}; }

body::PortalInput input(std::uint64_t node, op::PortalOp operation) {
  return body::PortalInput{portal(node), "about:blank", std::move(operation)};
}

op::PortalOp swipe() { return op::PortalOp::Swipe{op::PortalSelector::Css{"#a"}, op::PortalSelector::Css{"#b"}}; }

// The error an answer carries; nothing for any other answer.
std::optional<hw::StructuredError> error_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* response = std::get_if<body::Response>(&*answer);
  if (!response || !response->payload.error()) return std::nullopt;
  return *response->payload.error();
}

TEST(PortalWorkers, TakeNoMoreThanTheirPlacesAndTellWhenIdle) {
  PortalWorkers workers(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(workers.try_enter());
  EXPECT_FALSE(workers.try_enter());
  workers.leave();
  EXPECT_TRUE(workers.try_enter());
  std::thread ending([&] {
    for (int i = 0; i < 3; ++i) workers.leave();
  });
  workers.wait_idle();
  EXPECT_EQ(workers.running(), 0u);
  ending.join();
}

// Device operations are refused before any page is opened.
TEST(PortalRequests, DeviceOperationsStartNoBrowser) {
  PortalHost host;
  auto client = host.attach();
  struct Case {
    op::PortalOp operation;
    std::string text;
  };
  const Case cases[] = {
      {swipe(), "swipe is not available on a browser portal"},
      {op::PortalOp::Boot{}, "boot is not available on a browser portal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto answer = client->call(input(1, c.operation), 20s);
    const auto error = error_of(answer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, hw::ErrorCode::Internal);
    EXPECT_EQ(error->message, c.text);
  }
  EXPECT_FALSE(host.browser_started());
}

TEST(PortalRequests, PagelessAnswersNeedNoBrowser) {
  PortalHost host;
  auto client = host.attach();
  auto frame = client->call(body::PortalFrame{hw::portal::FrameRequest{portal(2), "about:blank", false, 0, false}});
  ASSERT_TRUE(frame);
  const auto* data = std::get_if<body::PortalFrameData>(&*frame);
  ASSERT_NE(data, nullptr) << "a portal without a page gives an empty frame, not an error";
  EXPECT_EQ(data->payload.jpeg_base64, std::nullopt);
  EXPECT_EQ(data->payload.width, 0u);

  auto closed = client->call(body::PortalClose{portal(2)});
  ASSERT_TRUE(closed);
  EXPECT_TRUE(std::get<body::Response>(*closed).payload.is_ok()) << "closing a portal without a page is ok";

  auto adopted = client->call(body::PortalAdopt{portal(2), "T0"});
  const auto error = error_of(adopted);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, hw::ErrorCode::NotFound);
  EXPECT_EQ(error->message, "no popup T0 is waiting");
  EXPECT_FALSE(host.browser_started());
}

TEST(PortalRequests, AWatchingConnectionMayAskForFramesOnly) {
  PortalHost host;
  auto driver = host.attach();
  auto watcher = host.attach(hw::Access::ReadOnly);
  const hw::FrameBody writes[] = {
      input(3, op::PortalOp::Navigate{"about:blank"}),
      body::PortalClose{portal(3)},
      body::PortalAdopt{portal(3), "T1"},
  };
  for (const auto& request : writes) {
    SCOPED_TRACE(kind_name(request));
    const auto error = error_of(watcher->call(request));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, hw::ErrorCode::CapabilityUnavailable);
    EXPECT_EQ(error->message, hw::kReadOnly);
  }
  auto frame = watcher->call(body::PortalFrame{hw::portal::FrameRequest{portal(3), "about:blank", false, 640, true}});
  ASSERT_TRUE(frame);
  ASSERT_TRUE(std::holds_alternative<body::PortalFrameData>(*frame));
  EXPECT_TRUE(std::get<body::PortalFrameData>(*frame).payload.popups.empty());
  EXPECT_FALSE(host.browser_started());
}

// Page work that hangs holds at most the bound of one connection's
// workers; past it a frame is answered empty and input as busy, at once,
// while another connection still gets its own workers.
TEST(PortalRequests, AConnectionsWorkersAreBounded) {
  PortalHost host;
  auto client = host.attach();
  std::vector<std::uint64_t> held;
  for (std::uint64_t node = 10; node < 10 + kPortalWorkersPerConnection; ++node) {
    held.push_back(client->send(input(node, op::PortalOp::Navigate{"about:blank"})));
  }
  ASSERT_TRUE(test_support::wait_until([&] { return host.browser_started(); }));

  const auto busy = error_of(client->call(input(99, op::PortalOp::Navigate{"about:blank"})));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->message, kPortalBusy);
  auto frame = client->call(body::PortalFrame{hw::portal::FrameRequest{portal(99), "about:blank", true, 640, false}});
  ASSERT_TRUE(frame);
  ASSERT_TRUE(std::holds_alternative<body::PortalFrameData>(*frame));
  EXPECT_EQ(std::get<body::PortalFrameData>(*frame).payload.jpeg_base64, std::nullopt);

  auto other = host.attach();
  const auto refused = error_of(other->call(input(98, swipe()), 20s));
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->message, kPortalBusy) << "the bound is per connection";

  host.let_browser_go();
  for (const std::uint64_t id : held) {
    auto answer = client->reply(id, 120s);
    ASSERT_TRUE(answer) << "a held worker never answered";
    EXPECT_TRUE(error_of(answer)) << "the browser never came up, so the page could not open";
  }
  const auto again = error_of(client->call(input(97, swipe()), 20s));
  ASSERT_TRUE(again);
  EXPECT_NE(again->message, kPortalBusy) << "the places came back";
}

}  // namespace
}  // namespace korvaled::server

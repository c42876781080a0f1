// The local socket's bounds: a place per connection, a deadline for each
// request, the oldest idle connection closed for a newcomer, long waits kept.
#include <gtest/gtest.h>

#include <vector>

#include "bridge_net/testing/served.h"
#include "bridge_wire/busy_retry.h"
#include "bridge_wire/frame.h"

namespace bridge_net::server {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::alice_and_bob;
using bridge_core_testing::LineClient;
using bridge_core_testing::peer_edge;
using bridge_core_testing::request_of;
using bridge_net_testing::Served;
using bridge_core_testing::topology;
namespace bw = bridge_wire;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;
using namespace std::chrono_literals;

const std::string kHalfLine = R"({"version":1,"request_id":"half","auth":["terminal-1",)";

std::string sent_task(LineClient& c) {
  const auto sent = c.exchange(request_of(1, Cmd::SendTask{"Bob", "Count the files.", {}, {}, {}, {}}));
  if (!sent || !sent->response.get_if<Resp::TaskSent>()) {
    ADD_FAILURE() << "send_task not answered with task_sent";
    return "";
  }
  return sent->response.get_if<Resp::TaskSent>()->task.id;
}

TEST(BridgeLocalLimits, IdleConnectionsMakeRoomForANewRequestAndALongWaitIsNotCut) {
  Limits limits;
  limits.max_connections = 4;
  limits.max_waits = 1;
  Served s(alice_and_bob(), limits);
  auto alice = s.client();
  const std::string id = sent_task(alice);
  ASSERT_TRUE(alice.send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 600'000}, "wait"))));
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));

  // Ten peers send half a line each and stall, more than there are places.
  std::vector<LineClient> stalled;
  for (int i = 0; i < 10; ++i) {
    stalled.push_back(s.client());
    ASSERT_TRUE(stalled.back().send_raw(kHalfLine));
  }
  auto newcomer = s.client();
  const auto answered = newcomer.exchange(request_of(2, Cmd::Identify{}, "new"));
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->request_id, "new");
  EXPECT_EQ(answered->response.kind(), bw::ResponseKind::Identified);

  // Eleven came for four places: at least seven of the stalled ones were closed.
  size_t closed = 0;
  for (auto& c : stalled) closed += c.closed_by_server(200ms) ? 1 : 0;
  EXPECT_GE(closed, 7u);

  // The waiting request held a wait place, not a place: its answer still comes.
  auto bob = s.client();
  const auto submitted = bob.exchange(request_of(2, Cmd::SubmitResult{id, "42 files", false}));
  ASSERT_TRUE(submitted && submitted->response.get_if<Resp::ResultSubmitted>());
  const auto result = bw::decode_line<bw::WireReply>(alice.read_line().value_or(""));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->request_id, "wait");
  EXPECT_EQ(result->response.get_if<Resp::TaskResult>()->result->content, "42 files");
}

TEST(BridgeLocalLimits, WhenEveryPlaceServesARequestANewcomerIsToldTheBridgeIsBusy) {
  Limits limits;
  limits.max_connections = 1;
  Served s(alice_and_bob(), limits);
  auto alice = s.client();
  const std::string id = sent_task(alice);
  // A short wait for the result keeps its place while it is served.
  ASSERT_TRUE(alice.send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 15'000}, "short wait"))));
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));

  auto newcomer = s.client();
  const auto busy = bw::decode_line<bw::WireReply>(newcomer.read_line().value_or(""));
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->request_id, "");
  EXPECT_TRUE(bw::is_busy(busy->response)) << busy->response.name();
  EXPECT_TRUE(newcomer.closed_by_server());
}

TEST(BridgeLocalLimits, ALongWaitIsRefusedAsBusyWhenEveryWaitPlaceIsTaken) {
  Limits limits;
  limits.max_waits = 1;
  Served s(alice_and_bob(), limits);
  auto alice = s.client();
  const std::string id = sent_task(alice);
  ASSERT_TRUE(alice.send_raw(bw::encode_line(request_of(1, Cmd::WaitResult{id, 600'000}, "wait"))));
  ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().waited_on(id); }));

  auto second = s.client();
  const auto refused = second.exchange(request_of(1, Cmd::WaitResult{id, 600'000}, "also long"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->request_id, "also long");
  EXPECT_TRUE(bw::is_busy(refused->response)) << refused->response.name();
  EXPECT_TRUE(second.closed_by_server());
  // A short request is served meanwhile.
  auto third = s.client();
  const auto peers = third.exchange(request_of(1, Cmd::Peers{}));
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->response.kind(), bw::ResponseKind::Peers);
}

TEST(BridgeLocalLimits, APeerThatStallsMidLineIsDroppedButAWaitMayOutlastTheRequestTime) {
  Limits limits;
  limits.request_time = 200ms;
  Served s(topology({agent(1, "Alice"), agent(2, "Sh", "shell")}, {peer_edge(1, 2)}), limits);
  auto stalled = s.client();
  ASSERT_TRUE(stalled.send_raw(kHalfLine));
  EXPECT_TRUE(stalled.closed_by_server());

  // The time is for a request to arrive, not for its answer.
  auto waiting = s.client();
  const auto next = waiting.exchange(request_of(2, Cmd::NextTask{1'000}, "next"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->request_id, "next");
  EXPECT_FALSE(next->response.get_if<Resp::NextTask>()->task.has_value());
}

}  // namespace
}  // namespace bridge_net::server

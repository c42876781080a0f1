#include <gtest/gtest.h>

#include <thread>

#include "bridge_net/testing/served.h"
#include "bridge_net/shared.h"

namespace bridge_net::server {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::FakePortals;
using bridge_core_testing::peer_edge;
using bridge_core_testing::portal_edge;
using bridge_core_testing::request_of;
using bridge_net_testing::Served;
using bridge_core_testing::topology;
namespace bw = bridge_wire;
namespace hw = host_wire::bridge;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;
using Op = bw::portal::PortalOp;

hw::Topology canvas() {
  return topology({agent(1, "Olga", "codex", std::nullopt, true), agent(2, "Bob", "shell")},
                  {peer_edge(1, 2), portal_edge(1, 20)}, {}, {{20, "Docs", "https://docs", std::nullopt}});
}

std::string error_of(const Resp& r) {
  const auto* e = r.get_if<Resp::Error>();
  return e ? e->message : "";
}

TEST(BridgeShared, AChangeThatCannotBeSavedIsRefusedAndTakenBack) {
  Served s(canvas());
  const std::string refusal = "Korvale could not save this change, so it was not made: disk full";
  s.fail_saves("disk full");
  const auto send = s.shared->serve_request(request_of(1, Cmd::SendTask{"Bob", "p", {}, {}, {}, {}}));
  ASSERT_EQ(send.kind(), bw::ResponseKind::Error);
  EXPECT_EQ(send.get_if<Resp::Error>()->code, bw::ErrorCode::Internal);
  EXPECT_EQ(error_of(send), refusal);
  {
    auto locked = s.shared->lock();
    EXPECT_TRUE(locked.bridge().tasks().records.empty()) << "a refused task must not turn up later";
    EXPECT_FALSE(locked.bridge().unsaved()) << "nothing is left unsaved";
  }
  s.fail_saves(std::nullopt);
  const auto sent = s.shared->serve_request(request_of(1, Cmd::SendTask{"Bob", "p", {}, {}, {}, {}}));
  ASSERT_EQ(sent.kind(), bw::ResponseKind::TaskSent);
  const std::string id = sent.get_if<Resp::TaskSent>()->task.id;
  EXPECT_EQ(s.durable_saves(), 1u) << "on disk before the answer";

  // Bob takes the task while the disk is full: it stays his to take.
  s.fail_saves("disk full");
  EXPECT_EQ(error_of(s.shared->serve_request(request_of(2, Cmd::NextTask{0}))), refusal);
  EXPECT_EQ(s.shared->lock().bridge().tasks().find(id)->delivery.state, bw::TaskState::Pending);
  s.fail_saves(std::nullopt);
  const auto next = s.shared->serve_request(request_of(2, Cmd::NextTask{0}));
  ASSERT_TRUE(next.get_if<Resp::NextTask>() && next.get_if<Resp::NextTask>()->task);
  EXPECT_EQ(next.get_if<Resp::NextTask>()->task->id, id);
  EXPECT_EQ(s.saved().find(id)->delivery.state, bw::TaskState::Delivered);
}

TEST(BridgeShared, ATaskTypedInBeforeItsSaveFailedIsWithdrawnFromItsTerminal) {
  Served s(topology({agent(1, "Alice"), agent(2, "Bob", "codex")}, {peer_edge(1, 2)}));
  s.fail_saves("disk full");
  ASSERT_EQ(s.shared->serve_request(request_of(1, Cmd::SendTask{"Bob", "Count the files.", {}, {}, {}, {}})).kind(),
            bw::ResponseKind::Error);
  ASSERT_EQ(s.host->typed_into(2).size(), 1u);
  // Bob works on it: he hears of the withdrawal at his prompt.
  s.host->set_ready(2, s.host->now_ms());
  s.host->advance(bridge_core::kSteadyPromptMs);
  s.shared->tick();
  const auto typed = s.host->typed_into(2);
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_NE(typed[0].text.find("Count the files."), std::string::npos);
  EXPECT_TRUE(typed[1].text.starts_with("[korvale] Task task-s1-1 could not be saved and was withdrawn"))
      << typed[1].text;
  EXPECT_TRUE(s.shared->lock().bridge().tasks().records.empty());
}

TEST(BridgeShared, AChangeNobodyWaitsForIsSavedAgainAtEverySettleUntilItWorks) {
  Served s(canvas());
  const auto sent = s.shared->serve_request(request_of(1, Cmd::SendTask{"Bob", "p", {}, {}, {}, {}}));
  const std::string id = sent.get_if<Resp::TaskSent>()->task.id;
  ASSERT_EQ(s.shared->serve_request(request_of(2, Cmd::SubmitResult{id, "done", false})).kind(),
            bw::ResponseKind::ResultSubmitted);
  // Collecting the result confirms nothing that could be lost: the answer
  // goes, and the mark is saved when the disk takes it.
  s.fail_saves("disk full");
  const auto result = s.shared->serve_request(request_of(1, Cmd::WaitResult{id, 0}));
  ASSERT_TRUE(result.get_if<Resp::TaskResult>()->result.has_value());
  EXPECT_TRUE(s.shared->lock().bridge().unsaved());
  EXPECT_TRUE(s.shared->lock().bridge().tasks().find(id)->result_read) << "never taken back";
  s.shared->tick();
  EXPECT_FALSE(s.saved().find(id)->result_read);
  s.fail_saves(std::nullopt);
  s.shared->tick();
  EXPECT_FALSE(s.shared->lock().bridge().unsaved());
  EXPECT_TRUE(s.saved().find(id)->result_read);
  const size_t settled = s.saves();
  s.shared->tick();
  EXPECT_EQ(s.saves(), settled) << "nothing more to save";
}

TEST(BridgeShared, AnItemTakenButNotSavedIsAnsweredRetryAndTakenAnewLater) {
  Served s(topology({agent(1, "Near"), agent(5, "Far", "codex", {}, false, "m2")}, {peer_edge(1, 5)}));
  bw::TaskDelivery d;
  d.id = "task-x-1";
  d.sender = "terminal-5";
  d.recipient = "terminal-1";
  d.prompt = "from afar";
  const hw::OutboxItem item{d.id, "local", 1, hw::forwarded::Task{d, std::nullopt}};
  s.fail_saves("disk full");
  EXPECT_EQ(s.shared->forward("m2", item),
            hw::ForwardOutcome(hw::outcome::Retry{"could not save the task here: disk full"}));
  EXPECT_TRUE(s.shared->lock().bridge().tasks().records.empty());
  s.fail_saves(std::nullopt);
  EXPECT_EQ(s.shared->forward("m2", item), hw::ForwardOutcome(hw::outcome::Accepted{false}));
  EXPECT_EQ(s.shared->forward("m2", item), hw::ForwardOutcome(hw::outcome::Accepted{true}));
  EXPECT_EQ(s.host->typed_into(1).size(), 1u) << "the tick after the item typed it in";
}

TEST(BridgeShared, AnIntentWaitEndsWithTheDesktopsAnswerOrWhenTheServerStops) {
  Served s(canvas());
  std::thread desktop([&] {
    ASSERT_TRUE(test_support::wait_until([&] { return s.host->intents().size() == 1; }));
    auto locked = s.shared->lock();
    locked.bridge().complete_intent(s.host->intents()[0].id, host_wire::canvas::outcome::NoteCreated{30, "Notes"});
    (void)locked.settle();
  });
  const auto created = s.shared->serve_request(request_of(1, Cmd::NoteCreate{{"Notes", std::nullopt}}));
  desktop.join();
  ASSERT_EQ(created.kind(), bw::ResponseKind::NoteCreated);
  EXPECT_EQ(created.get_if<Resp::NoteCreated>()->note, (bw::NamedRef{"note-30", "Notes"}));

  std::thread stopper([&] {
    ASSERT_TRUE(test_support::wait_until([&] { return s.host->intents().size() == 2; }));
    s.server.reset();
  });
  const auto abandoned = s.shared->serve_request(request_of(2, Cmd::Sync{}));
  stopper.join();
  EXPECT_EQ(error_of(abandoned), "Korvale did not apply the change in time; is this canvas open in the app?");
}

TEST(BridgeShared, PortalCommandsRunWithoutTheBridgeHeld) {
  Served s(canvas());
  EXPECT_EQ(error_of(s.shared->serve_request(request_of(1, Cmd::Portal{"Docs", Op{Op::Reload{}}}))),
            "browser portals are not available on this host");
  auto portals = std::make_shared<FakePortals>(true);
  s.host->set_portals(portals);
  std::thread agent([&] {
    EXPECT_EQ(s.shared->serve_request(request_of(1, Cmd::Portal{"Docs", Op{Op::Reload{}}})).kind(),
              bw::ResponseKind::Portal);
  });
  ASSERT_TRUE(test_support::wait_until([&] { return portals->started() == 1; }));
  // While the page works, the layer answers other requests.
  EXPECT_EQ(s.shared->serve_request(request_of(2, Cmd::Peers{})).kind(), bw::ResponseKind::Peers);
  portals->release();
  agent.join();
  EXPECT_EQ(portals->addresses(), (std::vector<std::string>{"https://docs"}));
}

TEST(BridgeShared, AResultWaitSeesTheDeadlineItsOwnTicksReach) {
  Served s(canvas());
  bw::TaskContract one_minute;
  one_minute.budget = bw::TaskBudget{1, std::nullopt};
  const auto sent = s.shared->serve_request(request_of(1, Cmd::SendTask{"Bob", "p", {}, one_minute, {}, {}}));
  const std::string id = sent.get_if<Resp::TaskSent>()->task.id;
  std::thread clock([&] {
    ASSERT_TRUE(test_support::wait_until([&] { return s.shared->lock().bridge().tasks().records.size() == 1; }));
    s.host->advance(60'000);  // no settle: only the wait's own tick can notice
  });
  const auto result = s.shared->serve_request(request_of(1, Cmd::WaitResult{id, 120'000}));
  clock.join();
  ASSERT_TRUE(result.get_if<Resp::TaskResult>()->result.has_value());
  EXPECT_EQ(result.get_if<Resp::TaskResult>()->result->content,
            "ran out of its time budget (1 min) before a result was reported");
}

}  // namespace
}  // namespace bridge_net::server

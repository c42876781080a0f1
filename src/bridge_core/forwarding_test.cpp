#include <gtest/gtest.h>

#include "bridge_core/testing/layer.h"

namespace bridge_core {
namespace {

using bridge_core_testing::agent;
using bridge_core_testing::error_text;
using bridge_core_testing::Layer;
using bridge_core_testing::note_edge;
using bridge_core_testing::peer_edge;
using bridge_core_testing::topology;
using Cmd = bw::WireCommand;
using Resp = bw::WireResponse;
using federation::Accepted;
using federation::Refusal;

// One canvas seen from two machines: Alice (1) on the home machine, Far (5)
// and the note Log (10) on "m2". Each side's topology leaves its own
// machine's things without a host.
hw::Topology seen_from(bool home) {
  const std::optional<std::string> alice_host = home ? std::nullopt : std::optional<std::string>("local");
  const std::optional<std::string> far_host = home ? std::optional<std::string>("m2") : std::nullopt;
  return topology({agent(1, "Alice", "codex", {}, false, alice_host), agent(5, "Far", "codex", {}, false, far_host)},
                  {peer_edge(1, 5), note_edge(1, 10)}, {{10, "Log", false, std::nullopt, far_host}});
}

struct TwoMachines {
  Layer home{seen_from(true), "h"};
  Layer far{seen_from(false), "f"};
};

TEST(BridgeForwarding, ATaskCrossesMachinesAndItsResultComesBack) {
  TwoMachines m;
  const auto id = m.home.send(1, "Far", "Run the far tests.");
  ASSERT_EQ(m.home.bridge.outbox().size(), 1u);
  EXPECT_EQ(m.home.bridge.outbox()[0].to_host, "m2");
  EXPECT_TRUE(m.home.host.typed().empty());

  const auto item = m.home.bridge.outbox()[0];
  EXPECT_EQ(m.far.bridge.accept_forwarded(m.far.host, "local", item), federation::AcceptResult(Accepted{false}));
  EXPECT_EQ(m.far.bridge.accept_forwarded(m.far.host, "local", item), federation::AcceptResult(Accepted{true}));
  EXPECT_TRUE(m.home.bridge.ack_forwarded(id));
  EXPECT_EQ(m.home.bridge.tasks().find(id)->delivery.state, bw::TaskState::Delivered);

  EXPECT_EQ(m.far.bridge.tick(m.far.host), 1u);
  ASSERT_EQ(m.far.host.typed_into(5).size(), 1u);
  EXPECT_NE(m.far.host.typed_into(5)[0].text.find("from Alice (on the home machine):"), std::string::npos);
  m.far.answer(5, Cmd::SubmitResult{id, "all green", false});
  ASSERT_EQ(m.far.bridge.outbox().size(), 1u);
  const auto result = m.far.bridge.outbox()[0];
  EXPECT_EQ(result.id, "result:" + id);

  EXPECT_EQ(m.home.bridge.accept_forwarded(m.home.host, "m2", result), federation::AcceptResult(Accepted{false}));
  EXPECT_EQ(m.home.bridge.tasks().find(id)->result->content, "all green");
  ASSERT_EQ(m.home.host.typed_into(1).size(), 1u);
  EXPECT_EQ(m.home.host.typed_into(1)[0].text,
            "[korvale] Result for Task " + id + " from Far (on m2) (completed):\n\nall green");
}

// Two homes of one canvas are both "local" to the far side, so the result
// of one home's task can be offered to the other: that home leaves it with
// the far side, which keeps it until the home that sent the task takes it.
TEST(BridgeForwarding, AResultIsTakenOnlyByTheHomeThatSentItsTask) {
  TwoMachines m;
  Layer other_home{seen_from(true), "g"};
  const auto id = m.home.send(1, "Far", "Run the far tests.");
  ASSERT_EQ(m.far.bridge.accept_forwarded(m.far.host, "local", m.home.bridge.outbox()[0]),
            federation::AcceptResult(Accepted{false}));
  ASSERT_TRUE(m.home.bridge.ack_forwarded(id));
  ASSERT_EQ(m.far.bridge.tick(m.far.host), 1u);
  m.far.answer(5, Cmd::SubmitResult{id, "all green", false});
  const auto result = m.far.bridge.outbox().at(0);

  const auto refused = other_home.bridge.accept_forwarded(other_home.host, "m2", result);
  ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
  EXPECT_EQ(std::get<Refusal>(refused).outcome(),
            hw::ForwardOutcome(hw::outcome::Retry{"task " + id + " was not sent from here", true}));
  EXPECT_TRUE(other_home.host.typed().empty());
  EXPECT_EQ(other_home.bridge.tasks().find(id), nullptr);
  // Offered there again, it is still not taken: it was never acknowledged.
  EXPECT_TRUE(std::holds_alternative<Refusal>(other_home.bridge.accept_forwarded(other_home.host, "m2", result)));
  // Nor by a home whose canvas is older than the result's, or that has no
  // canvas: no such answer would let the far side give it up.
  for (const std::uint64_t revision : {std::uint64_t{9}, std::uint64_t{1}}) {
    auto newer = result;
    newer.revision = revision;
    if (revision == 1) other_home.bridge.set_topology(topology({}, {}));
    const auto answer = other_home.bridge.accept_forwarded(other_home.host, "m2", newer);
    ASSERT_TRUE(std::holds_alternative<Refusal>(answer)) << revision;
    EXPECT_EQ(std::get<Refusal>(answer).kind, Refusal::Kind::Elsewhere) << revision;
  }

  // The home that sent the task takes it, also when it was kept under the
  // other home's newer canvas: its own record of the task is what counts.
  auto under_other_canvas = result;
  under_other_canvas.revision = result.revision + 1000;
  EXPECT_EQ(m.home.bridge.accept_forwarded(m.home.host, "m2", under_other_canvas),
            federation::AcceptResult(Accepted{false}));
  EXPECT_EQ(m.home.bridge.tasks().find(id)->result->content, "all green");
  EXPECT_EQ(m.home.bridge.accept_forwarded(m.home.host, "m2", result), federation::AcceptResult(Accepted{true}));
}

TEST(BridgeForwarding, ItemsThatDoNotFitTheCanvasAreRefused) {
  TwoMachines m;
  m.home.send(1, "Far", "p");
  auto item = m.home.bridge.outbox()[0];
  const auto refusal = [&](const hw::OutboxItem& i, std::string_view from) {
    const auto r = m.far.bridge.accept_forwarded(m.far.host, from, i);
    return std::holds_alternative<Refusal>(r) ? std::get<Refusal>(r) : Refusal{};
  };
  auto odd = item;
  odd.id = "task/1";
  EXPECT_EQ(refusal(odd, "local").text, "the item's id is not a task id");
  auto newer = item;
  newer.revision = 5;
  EXPECT_EQ(refusal(newer, "local").outcome(),
            hw::ForwardOutcome(hw::outcome::Retry{"canvas changed; resync (item revision 5, bridge revision 1)"}));
  EXPECT_EQ(refusal(item, "m3").text, "task " + item.id + ": its sender is not an agent on m3");
  EXPECT_EQ(refusal(item, "m3").outcome(),
            hw::ForwardOutcome(hw::outcome::Rejected{"task " + item.id + ": its sender is not an agent on m3"}));

  // A bridge whose canvas was never stamped asks to retry instead of rejecting.
  auto unstamped = seen_from(false);
  unstamped.revision = 0;
  m.far.bridge.set_topology(unstamped);
  item.revision = 0;
  EXPECT_EQ(refusal(item, "m3").kind, Refusal::Kind::Retry);
  m.far.bridge.set_topology(topology({}, {}));
  EXPECT_EQ(refusal(item, "local").kind, Refusal::Kind::NoCanvas);
}

TEST(BridgeForwarding, ARejectedTaskFailsWithTheFarSidesReason) {
  TwoMachines m;
  const auto id = m.home.send(1, "Far", "p");
  EXPECT_TRUE(m.home.bridge.reject_forwarded(m.home.host, id, "no such canvas"));
  EXPECT_FALSE(m.home.bridge.reject_forwarded(m.home.host, id, "again"));
  EXPECT_EQ(m.home.bridge.tasks().find(id)->result->content, "m2 could not take the task: no such canvas");
  ASSERT_EQ(m.home.host.typed_into(1).size(), 1u);
  EXPECT_EQ(
      m.home.host.typed_into(1)[0].text,
      "[korvale] Result for Task " + id + " (Far (on m2)) (failed):\n\nm2 could not take the task: no such canvas");
}

TEST(BridgeForwarding, ANoteOnAnotherMachineIsReadThroughARequestAndItsReply) {
  TwoMachines m;
  m.far.host.set_note(10, "far log");
  EXPECT_EQ(error_text(m.home.answer(1, Cmd::NoteRead{"Log"})),
            "not_found: m2 is not reachable; try again when Korvale is open");
  m.home.bridge.set_relaying(true);
  const auto out = m.home.call(1, Cmd::NoteRead{"Log"});
  const auto* wait = std::get_if<outcome::WaitReply>(&out);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->request_id, "req-h-1");
  EXPECT_EQ(wait->timeout_ms, 15'000u);

  ASSERT_EQ(m.far.bridge.accept_forwarded(m.far.host, "local", m.home.bridge.outbox()[0]),
            federation::AcceptResult(Accepted{false}));
  const auto reply = m.far.bridge.outbox()[0];
  EXPECT_EQ(reply.id, "reply:req-h-1");
  ASSERT_EQ(m.home.bridge.accept_forwarded(m.home.host, "m2", reply), federation::AcceptResult(Accepted{false}));
  const auto answer = m.home.bridge.poll_reply(wait->request_id);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_if<Resp::Note>()->note.content, "far log");

  m.home.bridge.set_machine_note("m2", "its service is restarting");
  EXPECT_EQ(error_text(m.home.answer(1, Cmd::NoteRead{"Log"})), "not_found: m2: its service is restarting");
}

TEST(BridgeForwarding, ATaskTooLargeForOneHostFrameIsRefusedWhileTheSenderCanShortenIt) {
  TwoMachines m;
  EXPECT_EQ(error_text(m.home.answer(1, Cmd::SendTask{"Far", std::string(1'048'576, 'x'), {}, {}, {}, {}})),
            "invalid_request: this task is too large to send to m2; shorten its prompt or contract");
  EXPECT_TRUE(m.home.bridge.tasks().records.empty());
  EXPECT_EQ(m.home.send(1, "Far", std::string(1'040'000, 'x')), "task-h-1");
}

}  // namespace
}  // namespace bridge_core

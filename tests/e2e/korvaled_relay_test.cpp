// Work that crosses machines as korvaled serves it to a relaying desktop
// (items forwarded into the right layer's bridge, answers collected from
// its outbox), and the host audit trail those bridges write, also when it
// cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;
namespace fw = host_wire::bridge::forwarded;

const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

const hw::bridge::LayerKey kBase{"w", "c", "base"};
const hw::bridge::LayerKey kDraft{"w", "c", "draft"};

// One canvas layer seen from this machine: A (1) and B (2, an agent that
// takes typed tasks) here, Far (3) on the machine "lab", the note Plan (5)
// here. Far is wired to B and to Plan.
hw::bridge::Topology layer(const hw::bridge::LayerKey& key) {
  hw::bridge::Topology topology;
  topology.layer = key;
  topology.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt},
                     {2, "B", std::nullopt, "codex", false, std::nullopt},
                     {3, "Far", std::nullopt, "codex", false, std::string("lab")}};
  topology.notes = {{5, "Plan", false, std::nullopt, std::nullopt}};
  topology.edges = {{1, 2, hw::bridge::ConnectionKind::Peer},
                    {3, 2, hw::bridge::ConnectionKind::Peer},
                    {3, 5, hw::bridge::ConnectionKind::Context}};
  topology.revision = 2;
  return topology;
}

hw::bridge::OutboxItem task_from_far(const std::string& id, const std::string& prompt) {
  bridge_wire::TaskDelivery delivery;
  delivery.id = id;
  delivery.sender = "terminal-3";
  delivery.recipient = "terminal-2";
  delivery.created_at_ms = 1;
  delivery.prompt = prompt;
  return hw::bridge::OutboxItem{id, "local", 2, fw::Task{delivery, std::nullopt}};
}

std::string service_log(const fs::path& state) {
  std::string log;
  for (const auto& name : test_support::names_in(state / "logs")) log += test_support::read_text(state / "logs" / name);
  return log;
}

class Relay : public ::testing::Test {
 protected:
  void start() {
    auto started = ServiceProcess::start(temp_.path());
    ASSERT_TRUE(started) << started.error();
    service_ = std::move(*started);
    desk_ = service_->attached("desk");
    ASSERT_TRUE(desk_);
  }

  void sync(const hw::bridge::Topology& topology) { ASSERT_TRUE(desk_->bridge_sync(topology)); }

  std::uint64_t open(const std::string& peer, std::string script) {
    terminal::op::Create create;
    create.peer_id = peer;
    create.program = terminal::program::Command{"/bin/sh", {"-c", std::move(script)}};
    create.columns = 200;
    create.rows = 50;
    const auto id = desk_->open_attached(std::move(create));
    if (id == 0) ADD_FAILURE() << "terminal not created and attached";
    return id;
  }

  std::optional<hw::bridge::ForwardOutcome> forward(const hw::bridge::LayerKey& key, const std::string& from,
                                                    const hw::bridge::OutboxItem& item) {
    auto answer = desk_->call(body::BridgeForward{key, from, item});
    if (!answer || !std::holds_alternative<body::BridgeForwarded>(*answer)) return std::nullopt;
    return std::get<body::BridgeForwarded>(*answer).payload;
  }

  test_support::TempDir temp_;
  std::unique_ptr<ServiceProcess> service_;
  std::unique_ptr<WireClient> desk_;
};

TEST_F(Relay, AForwardedTaskReachesTheAgentOfItsOwnLayerOnly) {
  start();
  sync(layer(kBase));
  sync(layer(kDraft));
  // B runs on both layers; each of its "agents" prints what is typed in.
  const auto on_base = open("w:c:2", "echo READY; while IFS= read -r line; do echo \"GOT: $line\"; done");
  const auto on_draft = open("w:c@draft:2", "echo READY; while IFS= read -r line; do echo \"GOT: $line\"; done");
  ASSERT_TRUE(desk_->wait_output(on_base, "READY"));
  ASSERT_TRUE(desk_->wait_output(on_draft, "READY"));

  const auto item = task_from_far("task-lab-1", "run the far tests");
  EXPECT_EQ(forward(kDraft, "lab", item), hw::bridge::ForwardOutcome(hw::bridge::outcome::Accepted{false}));
  // The same item again is known, not taken twice.
  EXPECT_EQ(forward(kDraft, "lab", item), hw::bridge::ForwardOutcome(hw::bridge::outcome::Accepted{true}));

  ASSERT_TRUE(desk_->wait_output(on_draft, "GOT: [korvale] Task task-lab-1", 30s)) << desk_->output(on_draft);
  EXPECT_NE(desk_->output(on_draft).find("from Far (on lab)"), std::string::npos) << desk_->output(on_draft);
  EXPECT_NE(desk_->output(on_draft).find("run the far tests"), std::string::npos) << desk_->output(on_draft);
  EXPECT_EQ(desk_->output(on_base).find("task-lab-1"), std::string::npos) << desk_->output(on_base);

  // The host audit log names the task that came in.
  ASSERT_TRUE(test_support::wait_until([&] {
    const auto log = test_support::read_file(temp_ / "audit" / "host.jsonl");
    return log && log->find("task-lab-1") != std::string::npos;
  }));
}

TEST_F(Relay, ItemsThatDoNotFitTheLayerAreRefusedOrPutOff) {
  start();
  sync(layer(kBase));
  struct Case {
    std::string name;
    hw::bridge::LayerKey layer;
    std::string from;
    hw::bridge::ForwardOutcome outcome;
  };
  const std::vector<Case> cases = {
      {"a sender not on the sending machine", kBase, "elsewhere",
       hw::bridge::outcome::Rejected{"task task-lab-2: its sender is not an agent on elsewhere"}},
      {"a layer this machine never saw", hw::bridge::LayerKey{"w", "c", "unknown"}, "lab",
       hw::bridge::outcome::Retry{}},
  };
  for (const auto& c : cases) {
    auto outcome = forward(c.layer, c.from, task_from_far("task-lab-2", "p"));
    ASSERT_TRUE(outcome) << c.name;
    ASSERT_EQ(outcome->index(), c.outcome.index()) << c.name;
    if (const auto* rejected = std::get_if<hw::bridge::outcome::Rejected>(&c.outcome)) {
      EXPECT_EQ(std::get<hw::bridge::outcome::Rejected>(*outcome).reason, rejected->reason) << c.name;
    }
  }
  auto queued = desk_->call(body::BridgeQueue{kBase});
  ASSERT_TRUE(queued && std::holds_alternative<body::BridgeQueued>(*queued));
  EXPECT_TRUE(std::get<body::BridgeQueued>(*queued).tasks.empty());
}

TEST_F(Relay, AForwardedNoteReadIsAnsweredThroughTheLayersOutbox) {
  start();
  sync(layer(kBase));
  sync(layer(kDraft));
  test_support::write_file(temp_ / "workspaces" / "w" / "notes" / "c@draft" / "5.md", "draft plan");
  test_support::write_file(temp_ / "workspaces" / "w" / "notes" / "c" / "5.md", "base plan");

  const hw::bridge::OutboxItem request{"req-lab-7", "local", 2, fw::Request{3, bridge_wire::WireCommand::NoteRead{"Plan"}}};
  EXPECT_EQ(forward(kDraft, "lab", request), hw::bridge::ForwardOutcome(hw::bridge::outcome::Accepted{false}));

  auto outbox = desk_->call(body::BridgeOutbox{kDraft});
  ASSERT_TRUE(outbox && std::holds_alternative<body::BridgeOutboxItems>(*outbox));
  const auto& items = std::get<body::BridgeOutboxItems>(*outbox).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "reply:req-lab-7");
  EXPECT_EQ(items[0].to_host, "lab");
  const auto* reply = std::get_if<fw::Reply>(&items[0].body);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->request, "req-lab-7");
  const auto* note = reply->response.get_if<bridge_wire::WireResponse::Note>();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->note.content, "draft plan");

  auto base = desk_->call(body::BridgeOutbox{kBase});
  ASSERT_TRUE(base && std::holds_alternative<body::BridgeOutboxItems>(*base));
  EXPECT_TRUE(std::get<body::BridgeOutboxItems>(*base).items.empty());

  // Heard by the other machine: the item leaves the outbox.
  auto acked = desk_->call(body::ForwardAck{kDraft, "reply:req-lab-7"});
  ASSERT_TRUE(acked);
  auto after = desk_->call(body::BridgeOutbox{kDraft});
  ASSERT_TRUE(after && std::holds_alternative<body::BridgeOutboxItems>(*after));
  EXPECT_TRUE(std::get<body::BridgeOutboxItems>(*after).items.empty());
}

TEST_F(Relay, AnAuditRecordThatCannotBeWrittenIsWarnedAboutAndTheTaskStillGoes) {
  // A file where the audit folder should be: no record can be written.
  test_support::write_file(temp_ / "audit", "not a folder");
  start();
  sync(layer(kBase));
  EXPECT_EQ(forward(kBase, "lab", task_from_far("task-lab-3", "p")),
            hw::bridge::ForwardOutcome(hw::bridge::outcome::Accepted{false}));
  ASSERT_TRUE(test_support::wait_until(
      [&] { return service_log(temp_.path()).find("host audit record not written") != std::string::npos; }, 30s))
      << service_log(temp_.path());
  const std::string log = service_log(temp_.path());
  const auto warning = log.find("host audit record not written");
  EXPECT_NE(log.find("error=", warning), std::string::npos) << log;
  auto queued = desk_->call(body::BridgeQueue{kBase});
  ASSERT_TRUE(queued && std::holds_alternative<body::BridgeQueued>(*queued));
  ASSERT_EQ(std::get<body::BridgeQueued>(*queued).tasks.size(), 1u);
  EXPECT_EQ(std::get<body::BridgeQueued>(*queued).tasks[0].id, "task-lab-3");
}

}  // namespace

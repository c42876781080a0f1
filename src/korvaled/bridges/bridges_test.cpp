#include "korvaled/bridges/bridges.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "korvaled/bridges/host_port/browser.h"
#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;
namespace files = host_wire::files;
using namespace std::chrono_literals;

// A service with no terminal running.
class NoTerminals final : public TerminalAccess {
 public:
  bool running(std::string_view) override { return false; }
  std::optional<std::uint64_t> run(std::string_view) override { return std::nullopt; }
  std::optional<host_wire::attention::Status> attention(std::string_view) override { return std::nullopt; }
  std::optional<std::string> screen(std::string_view) override { return std::nullopt; }
  std::optional<std::uint64_t> ready_since(std::string_view) override { return std::nullopt; }
  std::expected<void, TerminalFailure> paste(std::string_view, std::string_view, bool) override {
    return std::unexpected(TerminalFailure::not_running());
  }
  std::expected<void, TerminalFailure> input(std::string_view, std::vector<std::uint8_t>) override {
    return std::unexpected(TerminalFailure::not_running());
  }
  std::optional<std::string> hold(std::string_view, const std::optional<std::string>&) override { return std::nullopt; }
  std::optional<std::uint64_t> tokens(std::string_view, std::uint64_t) override { return std::nullopt; }
  void hook_event(std::string_view, std::string_view, std::string_view) override {}
  void set_kind(std::string_view, AttentionKind) override {}
};

// A service whose every terminal runs but cannot take input, for one reason.
class RefusingTerminals final : public TerminalAccess {
 public:
  explicit RefusingTerminals(TerminalFailure failure) : failure_(std::move(failure)) {}
  bool running(std::string_view) override { return true; }
  std::optional<std::uint64_t> run(std::string_view) override { return 1; }
  std::optional<host_wire::attention::Status> attention(std::string_view) override {
    return host_wire::attention::Status{};
  }
  std::optional<std::string> screen(std::string_view) override { return ""; }
  std::optional<std::uint64_t> ready_since(std::string_view) override { return 0; }
  std::expected<void, TerminalFailure> paste(std::string_view, std::string_view, bool) override {
    return std::unexpected(failure_);
  }
  std::expected<void, TerminalFailure> input(std::string_view, std::vector<std::uint8_t>) override {
    return std::unexpected(failure_);
  }
  std::optional<std::string> hold(std::string_view, const std::optional<std::string>&) override { return std::nullopt; }
  std::optional<std::uint64_t> tokens(std::string_view, std::uint64_t) override { return std::nullopt; }
  void hook_event(std::string_view, std::string_view, std::string_view) override {}
  void set_kind(std::string_view, AttentionKind) override {}

 private:
  const TerminalFailure failure_;
};

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

const hw::LayerKey kBase{"w", "c", "base"};

hw::Topology topology(hw::LayerKey layer = kBase) {
  hw::Topology t;
  t.layer = std::move(layer);
  t.agents = {{1, "A", std::nullopt, "shell", false, std::nullopt}};
  t.notes = {{5, "Plan", false, std::nullopt, std::nullopt}};
  t.revision = 3;
  return t;
}

class BridgeSet : public ::testing::Test {
 protected:
  BridgeSet() {
    fs::create_directories(temp_.path() / "run");
    fs::permissions(temp_.path() / "run", fs::perms::owner_all);
  }
  std::unique_ptr<Bridges> make(std::shared_ptr<TerminalAccess> terminals = std::make_shared<NoTerminals>()) {
    bridges::Setup setup;
    setup.state = temp_.path() / "state";
    setup.run_dir = temp_.path() / "run";
    setup.socket_dir = temp_.path() / "run";
    setup.task_prefix = "abc";
    setup.services.terminals = std::move(terminals);
    return std::make_unique<Bridges>(std::move(setup));
  }
  fs::path bridge_folder() const { return temp_.path() / "state" / "workspaces" / "w" / "bridge"; }
  // The token the set hands terminal 1 of canvas "w:c" in its environment.
  static std::string peer_token(Bridges& set) {
    for (const auto& [name, value] : set.register_terminal("w:c:1", std::nullopt)) {
      if (name == "KORVALE_PEER_TOKEN") return value;
    }
    return {};
  }

  test_support::TempDir temp_;
};

files::request::WriteNote write(std::string content, std::optional<std::string> revision) {
  return files::request::WriteNote{kBase, 5, std::nullopt, std::move(content), std::move(revision)};
}

TEST_F(BridgeSet, DesktopNoteWritesCheckTheRevisionAndLoseNoUpdate) {
  auto set = make();
  ASSERT_TRUE(set->sync(topology()));
  auto first = set->note_request(write("one", std::nullopt), 1);
  ASSERT_TRUE(std::holds_alternative<files::reply::Written>(first));
  const std::string revision = std::get<files::reply::Written>(first).revision;

  auto stale = set->note_request(write("two", "not-the-revision"), 1);
  ASSERT_TRUE(std::holds_alternative<files::reply::Conflict>(stale));
  EXPECT_EQ(std::get<files::reply::Conflict>(stale).path, "notes/c/5.md");

  // Writers that all saw the same revision: exactly one of them wins.
  std::atomic<int> won{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      auto reply = set->note_request(write("writer " + std::to_string(i), revision), 2);
      if (std::holds_alternative<files::reply::Written>(reply)) ++won;
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(won.load(), 1);

  auto read = set->note_request(files::request::ReadNote{kBase, 5, std::nullopt}, 1);
  ASSERT_TRUE(std::holds_alternative<files::reply::Text>(read));
  EXPECT_TRUE(std::get<files::reply::Text>(read).content.starts_with("writer "));

  auto too_large = set->note_request(write(std::string(512 * 1024 + 1, 'x'), std::nullopt), 1);
  ASSERT_TRUE(std::holds_alternative<files::reply::Refused>(too_large));
}

TEST_F(BridgeSet, ANoteChangeReachesEveryDesktopButTheOneThatWroteIt) {
  auto set = make();
  ASSERT_TRUE(set->sync(topology(hw::LayerKey{"w", "c", "draft"})));
  auto writer = std::make_shared<sys::Channel<NoteChange>>();
  auto other = std::make_shared<sys::Channel<NoteChange>>();
  set->services().notes->subscribe(1, writer);
  set->services().notes->subscribe(2, other);
  auto written = set->note_request(
      files::request::WriteNote{hw::LayerKey{"w", "c", "draft"}, 5, std::nullopt, "text", std::nullopt}, 1);
  ASSERT_TRUE(std::holds_alternative<files::reply::Written>(written));
  EXPECT_EQ(other->try_recv(), (NoteChange{"w", "c@draft", 5}));
  EXPECT_FALSE(writer->try_recv());
}

TEST_F(BridgeSet, AnIntentWithOnlyClosedSubscribersFailsAtOnce) {
  auto set = make();
  auto gone = std::make_shared<sys::Channel<IntentRequest>>();
  set->services().intents->subscribe(gone);
  gone->close();
  IntentRequest request;
  request.id = "i1";
  EXPECT_EQ(set->services().intents->send("w-1.sock", request).error(), Error::unavailable(std::string(kNoDesktop)));
  EXPECT_EQ(set->services().intents->pending(), 0u);

  auto live = std::make_shared<sys::Channel<IntentRequest>>();
  set->services().intents->subscribe(live);
  ASSERT_TRUE(set->services().intents->send("w-1.sock", request));
  EXPECT_EQ(set->services().intents->take("i1"), "w-1.sock");
  EXPECT_FALSE(set->services().intents->take("i1"));
}

TEST_F(BridgeSet, PlansAreKeptPrivateAndComeBackAfterARestart) {
  host_wire::relay::RelayPlan plan;
  plan.desktop_id = "desk";
  plan.last_revision = 4;
  {
    auto set = make();
    const auto unnamed = set->set_plan(kBase, host_wire::relay::RelayPlan{});
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().code, host_wire::ErrorCode::InvalidRequest) << "the caller's mistake, not the host's";
    auto stored = set->set_plan(kBase, plan);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(*stored, 4u);
  }
  const fs::path file = bridge_folder() / (endpoint_of(kBase) + ".relay.json");
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(mode_of(file), 0600u);
  auto again = make();
  const auto plans = again->plans();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].layer, kBase);
  EXPECT_EQ(plans[0].plan, plan);
}

TEST_F(BridgeSet, AStoredMachineWithoutItsUnattendedChoiceIsNotRelayedUnattended) {
  host_wire::relay::RelayPlan plan;
  plan.desktop_id = "desk";
  for (const char* key : {"gpu", "lab"}) {
    host_wire::relay::PlannedMachine machine;
    machine.key = key;
    machine.target = host_wire::relay::target::Ssh{key, std::nullopt, std::nullopt, "korvaled"};
    machine.topology.layer = kBase;
    plan.machines.push_back(machine);
  }
  ASSERT_TRUE(make()->set_plan(kBase, plan));
  const fs::path file = bridge_folder() / (endpoint_of(kBase) + ".relay.json");
  auto doc = nlohmann::json::parse(test_support::read_text(file));
  doc["plan"]["machines"][0].erase("unattended");
  test_support::write_file(file, doc.dump());

  const auto plans = make()->plans();
  ASSERT_EQ(plans.size(), 1u);
  ASSERT_EQ(plans[0].plan.machines.size(), 2u);
  EXPECT_FALSE(plans[0].plan.machines[0].unattended);
  EXPECT_TRUE(plans[0].plan.machines[1].unattended);
}

TEST_F(BridgeSet, ForgettingACanvasTakesItsBridgesSocketsAndFilesAway) {
  auto set = make();
  const hw::LayerKey draft{"w", "c", "draft"};
  const hw::LayerKey kept{"w", "other", "base"};
  for (const auto& layer : {kBase, draft, kept}) ASSERT_TRUE(set->sync(topology(layer)));
  host_wire::relay::RelayPlan plan;
  plan.desktop_id = "desk";
  ASSERT_TRUE(set->set_plan(kBase, plan));
  ASSERT_TRUE(std::holds_alternative<files::reply::Written>(set->note_request(write("n", std::nullopt), 1)));
  EXPECT_TRUE(fs::exists(temp_.path() / "run" / endpoint_of(kBase)));

  ASSERT_TRUE(set->forget_canvas("w", "c"));
  for (const auto& layer : {kBase, draft}) {
    EXPECT_FALSE(fs::exists(temp_.path() / "run" / endpoint_of(layer)));
    EXPECT_FALSE(fs::exists(bridge_folder() / (endpoint_of(layer) + ".topology.json")));
  }
  EXPECT_FALSE(fs::exists(bridge_folder() / (endpoint_of(kBase) + ".relay.json")));
  EXPECT_TRUE(set->plans().empty());
  EXPECT_FALSE(fs::exists(temp_.path() / "state" / "workspaces" / "w" / "notes" / "c"));
  // The other canvas of the workspace stays.
  EXPECT_TRUE(fs::exists(temp_.path() / "run" / endpoint_of(kept)));
  EXPECT_TRUE(fs::exists(bridge_folder() / (endpoint_of(kept) + ".topology.json")));
}

// What the service's terminals say of raw input reaches the agent by its
// kind: a terminal whose input queue is full is held, not in conflict.
TEST_F(BridgeSet, ATaskKeptForAnotherMachineTellsTheListenerAndALocalOneDoesNot) {
  auto set = make();
  std::atomic<int> told = 0;
  set->on_outbox_item([&] { ++told; });
  // Carriers' connections are told the layer; one that went is let go.
  auto carrier = std::make_shared<sys::Channel<hw::LayerKey>>(4);
  auto gone = std::make_shared<sys::Channel<hw::LayerKey>>(4);
  set->subscribe_outbox(carrier);
  set->subscribe_outbox(gone);
  gone->close();
  hw::Topology t = topology();
  t.agents.push_back({2, "B", std::nullopt, "shell", false, std::string("build")});
  t.agents.push_back({3, "C", std::nullopt, "shell", false, std::nullopt});
  t.edges = {{1, 2, hw::ConnectionKind::Peer}, {1, 3, hw::ConnectionKind::Peer}};
  const auto endpoint = set->sync(t);
  ASSERT_TRUE(endpoint) << endpoint.error().text();
  const std::string token = peer_token(*set);
  ASSERT_FALSE(token.empty());
  const auto send = [&](const std::string& to) {
    bridge_wire::WireRequest request;
    request.request_id = "to-" + to;
    request.auth = {"terminal-1", token};
    request.command = bridge_wire::WireCommand::SendTask{to, "print 42", std::nullopt, {}, {}, {}};
    const auto answer = set->serve_hook(*endpoint, request);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->get_if<bridge_wire::WireResponse::Error>(), nullptr) << to;
  };
  send("C");
  EXPECT_EQ(told, 0);
  EXPECT_EQ(carrier->size(), 0u);
  send("B");
  EXPECT_EQ(told, 1);
  EXPECT_EQ(carrier->try_recv(), std::optional<hw::LayerKey>(kBase));
  const auto outbox = set->outbox(kBase);
  ASSERT_TRUE(outbox);
  EXPECT_EQ(outbox->size(), 1u);
  EXPECT_EQ(told, 1);  // collecting the item is no new item
  EXPECT_EQ(carrier->size(), 0u);
}

TEST_F(BridgeSet, RawInputATerminalRefusesIsAnsweredByTheTerminalsKind) {
  using Kind = bridge_core::HostFailure::Kind;
  const struct {
    const char* what;
    TerminalFailure failure;
    bridge_wire::ErrorCode code;
    std::string message;
  } cases[] = {
      {"queue full",
       {Kind::Held, "PTY input queue is full"},
       bridge_wire::ErrorCode::Held,
       "B's terminal takes no more input for now: what was typed into it before is still going in; try again in a "
       "moment"},
      {"ended under it",
       {Kind::NotRunning, "PTY session is not running"},
       bridge_wire::ErrorCode::NotFound,
       "B has no running terminal; the user can start it again from its node's menu (Restart)"},
      {"failed",
       {Kind::Io, "PTY i/o failed: write: Input/output error (os error 5)"},
       bridge_wire::ErrorCode::Conflict,
       "nothing was typed into B's terminal (PTY i/o failed: write: Input/output error (os error 5)); see it with "
       "`korvale check \"B\"`, or the user can restart it from its node's menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto set = make(std::make_shared<RefusingTerminals>(c.failure));
    hw::Topology t = topology();
    t.agents.push_back({2, "B", std::nullopt, "shell", false, std::nullopt});
    t.edges = {{1, 2, hw::ConnectionKind::Peer}};
    const auto endpoint = set->sync(t);
    ASSERT_TRUE(endpoint) << endpoint.error().text();
    const std::string token = peer_token(*set);
    ASSERT_FALSE(token.empty());
    bridge_wire::WireRequest request;
    request.request_id = "r1";
    request.auth = {"terminal-1", token};
    request.command = bridge_wire::WireCommand::TerminalInput{"B", {'x'}};
    const auto answer = set->serve_hook(*endpoint, request);
    ASSERT_TRUE(answer);
    const auto* error = answer->get_if<bridge_wire::WireResponse::Error>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, c.code);
    EXPECT_EQ(error->message, c.message);
  }
}

TEST(BrowserOpener, AnOpenerThatFailsIsReportedAndOneStillBusyHasTheAddress) {
  struct Case {
    std::string name;
    browser::Opener opener;
    std::optional<Error::Code> failure;  // none: opened
  };
  const auto with = [](bool screen, std::string program, std::chrono::milliseconds verdict) {
    return browser::Opener{screen, std::make_shared<sys::Opener>(sys::Opener::Options{std::move(program), verdict})};
  };
  const std::vector<Case> cases = {
      {"no screen", with(false, "true", 1s), Error::Code::Unavailable},
      {"opener exits 0", with(true, "true", 5s), std::nullopt},
      {"opener exits 1", with(true, "false", 5s), Error::Code::Io},
      {"no such opener", with(true, "/nonexistent/opener", 5s), Error::Code::Io},
      {"opener still busy", with(true, "sleep", 100ms), std::nullopt},
  };
  for (const auto& c : cases) {
    // "sleep" takes the address as a number of seconds.
    const auto opened = browser::open(c.opener, c.name == "opener still busy" ? "2" : "https://example.invalid/");
    EXPECT_EQ(opened ? std::nullopt : std::optional(opened.error().code), c.failure) << c.name;
  }
}

}  // namespace
}  // namespace korvaled::bridges

// A desktop collecting a real korvaled's usage: the service reads a
// temporary home's Claude Code transcripts every 100 ms, spools a call
// fact for each model call while collection is on, keeps the desktop's
// position in consumers.json, and after a restart goes on from its saved
// cursors.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "korvaled/testing/test_client.h"
#include "test_support/test_support.h"
#include "usage_stats/collect/consumers.h"

namespace {

// The korvaled of this build, unless KORVALED_BIN names another one.
const bool kProgramChosen = [] { return ::setenv("KORVALED_BIN", KORVALED_PROGRAM, 0) == 0; }();

using namespace std::chrono_literals;
using korvaled::testing::ServiceOptions;
using korvaled::testing::ServiceProcess;
using korvaled::testing::WireClient;
namespace fs = std::filesystem;
namespace hw = host_wire;
namespace body = host_wire::body;
namespace terminal = host_wire::terminal;

// One finished model call as Claude Code writes it, a few seconds ahead so
// that the collection period that began just before covers it.
std::string claude_call(std::string_view message, std::string_view request) {
  const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + 5s;
  return fmt::format(
      R"({{"type":"assistant","sessionId":"sess-1","requestId":"{}","uuid":"u-{}","timestamp":"{:%Y-%m-%dT%H:%M:%S}Z",)"
      R"("cwd":"/work/p","version":"1.0.43","message":{{"id":"{}","model":"claude-x","stop_reason":"end_turn",)"
      R"("usage":{{"input_tokens":10,"output_tokens":5}}}}}})",
      request, message, at, message);
}

std::optional<hw::StructuredError> error_of(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return std::nullopt;
  const auto* response = std::get_if<body::Response>(&*answer);
  if (response == nullptr || response->payload.error() == nullptr) return std::nullopt;
  return *response->payload.error();
}

bool ok(const std::optional<hw::FrameBody>& answer) {
  if (!answer) return false;
  const auto* response = std::get_if<body::Response>(&*answer);
  return response != nullptr && response->payload.error() == nullptr;
}

class KorvaledUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kProgramChosen);
    fs::create_directories(projects());
  }

  fs::path projects() const { return home / ".claude" / "projects"; }
  fs::path transcript() const { return projects() / "proj" / "sess-1.jsonl"; }
  fs::path stats_dir() const { return state / "usage-stats"; }

  void start(std::map<std::string, std::string> env = {}) {
    ServiceOptions options;
    options.env = std::move(env);
    options.env["KORVALE_USAGE_HOME"] = home.path().string();
    options.env["KORVALE_USAGE_SCAN_MS"] = "100";
    // The folders the agents themselves are told to use would win over the home.
    options.env_remove = {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME", "COPILOT_HOME"};
    if (!options.env.contains("KORVALE_NO_USAGE")) options.env_remove.push_back("KORVALE_NO_USAGE");
    auto started = ServiceProcess::start(state.path(), options);
    ASSERT_TRUE(started) << started.error();
    service = std::move(*started);
    desk = service->attached("desk-a");
    ASSERT_TRUE(desk);
  }

  void stop() {
    desk->send(body::Shutdown{false});
    auto ended = service->wait_exit(30s);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(ended->status.signal, 0);
    EXPECT_EQ(ended->status.code, 0) << ended->stderr_data;
    desk.reset();
    service.reset();
  }

  void append(const std::string& line) {
    fs::create_directories(transcript().parent_path());
    std::ofstream out(transcript(), std::ios::app);
    out << line << '\n';
  }

  std::optional<hw::usage::Batch> pull(std::optional<std::string> spool_id, std::uint64_t after) {
    auto answer = desk->call(body::UsageStatsPull{hw::usage::Pull{"desk-a", std::move(spool_id), after, 524'288}});
    if (!answer || !std::holds_alternative<body::UsageStatsBatch>(*answer)) return std::nullopt;
    return std::get<body::UsageStatsBatch>(*answer).payload;
  }

  // Every fact line the service has spooled, once at least `count` are
  // there (or what there is when the time is up).
  std::vector<hw::usage::FactLine> facts_once(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::vector<hw::usage::FactLine> lines;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto batch = pull(std::nullopt, 0);
      if (batch) lines = batch->facts;
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(50ms);
    }
    return lines;
  }

  std::string logs() const {
    std::string all;
    for (const auto& name : test_support::names_in(state / "logs"))
      all += test_support::read_text(state / "logs" / name);
    return all;
  }

  test_support::TempDir state;
  test_support::TempDir home;
  std::unique_ptr<ServiceProcess> service;
  std::unique_ptr<WireClient> desk;
};

TEST_F(KorvaledUsage, ADesktopCollectsCallsAcknowledgesThemAndKeepsItsPlaceAcrossARestart) {
  start();
  ASSERT_TRUE(ok(desk->call(body::UsageStatsConfig{hw::usage::Config{"desk-a", true, std::nullopt, std::nullopt}})));
  append(claude_call("msg_1", "req_1"));
  append(claude_call("msg_2", "req_2"));

  auto lines = facts_once(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].fact.text.find(R"("v":1,"type":"call")"), std::string::npos) << lines[0].fact.text;
  EXPECT_NE(lines[0].fact.text.find(R"("agent":"claude-code")"), std::string::npos) << lines[0].fact.text;
  EXPECT_NE(lines[0].fact.text.find(R"("key":"cc:msg_1:req_1")"), std::string::npos) << lines[0].fact.text;
  EXPECT_NE(lines[1].fact.text.find(R"("key":"cc:msg_2:req_2")"), std::string::npos) << lines[1].fact.text;
  EXPECT_TRUE(fs::is_regular_file(stats_dir() / "spool" / "00000000000000000001.jsonl"));

  // The acknowledgement moves the desktop's place in consumers.json.
  auto batch = pull(std::nullopt, 0);
  ASSERT_TRUE(batch && batch->spool_id);
  ASSERT_TRUE(ok(desk->call(body::UsageStatsAck{hw::usage::Ack{"desk-a", *batch->spool_id, lines[0].seq}})));
  auto consumers = usage_stats::collect::decode_consumers(test_support::read_text(stats_dir() / "consumers.json"));
  ASSERT_TRUE(consumers);
  EXPECT_EQ(consumers->consumers.at("desk-a").acked_seq, lines[0].seq);

  // Another desktop cannot clear this one's consumer.
  auto other = service->attached("desk-b", hw::Access::ReadOnly);
  ASSERT_TRUE(other);
  const auto refused = error_of(other->call(body::UsageStatsClear{"desk-a"}));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, hw::ErrorCode::InvalidRequest);
  EXPECT_TRUE(refused->message.starts_with("usage statistics: ")) << refused->message;
  EXPECT_NE(refused->message.find("not the desktop id this connection attached with"), std::string::npos)
      << refused->message;
  other.reset();

  // A call appended while the service is down is read after the restart,
  // and none of the earlier ones is spooled again.
  stop();
  append(claude_call("msg_3", "req_3"));
  start();
  lines = facts_once(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].fact.text.find(R"("key":"cc:msg_3:req_3")"), std::string::npos) << lines[2].fact.text;
  EXPECT_NE(logs().find("usage scanner resumed"), std::string::npos);
  // A later call comes after them, and still nothing comes twice.
  append(claude_call("msg_4", "req_4"));
  lines = facts_once(4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[3].fact.text.find(R"("key":"cc:msg_4:req_4")"), std::string::npos) << lines[3].fact.text;
}

TEST_F(KorvaledUsage, WithUsageSwitchedOffNoTranscriptIsReadAndDesktopsAreTold) {
  start({{"KORVALE_NO_USAGE", "1"}});
  ASSERT_TRUE(ok(desk->call(body::UsageStatsConfig{hw::usage::Config{"desk-a", true, std::nullopt, std::nullopt}})));
  // Not even the folders a terminal's environment names are read.
  terminal::op::Create create;
  create.peer_id = "w:c:1";
  create.program = terminal::program::Command{"/bin/sh", {"-c", "sleep 100"}};
  create.agent = "claude_code";
  create.env = {{"CLAUDE_CONFIG_DIR", (home / ".claude").string()}};
  ASSERT_TRUE(desk->terminal(create));
  append(claude_call("msg_1", "req_1"));
  const auto batch = pull(std::nullopt, 0);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->log_reading_disabled);
  // Ten passes' time.
  EXPECT_TRUE(facts_once(1, 1s).empty());
}

TEST_F(KorvaledUsage, ARelayingLinkGetsNoUsageStatistics) {
  start();
  auto relay = service->attached("desk-a", hw::Access::Relay);
  ASSERT_TRUE(relay);
  const std::vector<hw::FrameBody> requests = {
      body::UsageStatsConfig{hw::usage::Config{"desk-a", true, std::nullopt, std::nullopt}},
      body::UsageStatsPull{hw::usage::Pull{"desk-a", std::nullopt, 0, 1'000}},
      body::UsageStatsAck{hw::usage::Ack{"desk-a", "s", 1}},
      body::UsageStatsClear{"desk-a"},
  };
  for (const auto& request : requests) {
    const auto refused = error_of(relay->call(request));
    ASSERT_TRUE(refused) << request.kind_name();
    EXPECT_EQ(refused->code, hw::ErrorCode::CapabilityUnavailable);
    EXPECT_EQ(refused->message, "a relaying connection may only relay");
  }
  // The desktop's own connection is served.
  ASSERT_TRUE(ok(desk->call(body::UsageStatsConfig{hw::usage::Config{"desk-a", true, std::nullopt, std::nullopt}})));
}

}  // namespace

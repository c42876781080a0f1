// A desktop collecting a real korvaled's usage: the service reads a
// temporary home's Claude Code transcripts every 100 ms, spools a call
// fact for each model call while collection is on, keeps the desktop's
// position in consumers.json, and after a restart goes on from its saved
// cursors. A full disk under the spool delays calls but loses and doubles
// none, and FIFOs swapped in for transcripts hold up neither the scan nor
// the end of the service.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "korvaled/testing/test_client.h"
#include "small_disk.h"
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

// `count` calls numbered from `first`, one line each.
std::string claude_calls(int first, int count) {
  std::string out;
  for (int n = first; n < first + count; ++n) {
    out += claude_call(fmt::format("msg_{}", n), fmt::format("req_{}", n)) + "\n";
  }
  return out;
}

// The call key a fact line carries, or "" for another kind of fact.
std::string call_key(const std::string& fact) {
  if (fact.find(R"("type":"call")") == std::string::npos) return "";
  const std::string marker = R"("key":")";
  const size_t at = fact.find(marker);
  if (at == std::string::npos) return "";
  const size_t from = at + marker.size();
  return fact.substr(from, fact.find('"', from) - from);
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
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

  void start(std::map<std::string, std::string> env = {}, std::vector<std::string> launcher = {}) {
    ServiceOptions options;
    options.launcher = std::move(launcher);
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

  void append_text(const std::string& lines) {
    fs::create_directories(transcript().parent_path());
    std::ofstream out(transcript(), std::ios::app);
    out << lines;
  }

  bool collect() {
    return ok(desk->call(body::UsageStatsConfig{hw::usage::Config{"desk-a", true, std::nullopt, std::nullopt}}));
  }

  // The call keys of every fact line in the spool, batch after batch.
  std::vector<std::string> spooled_calls() {
    std::vector<std::string> keys;
    std::uint64_t after = 0;
    std::optional<std::string> spool_id;
    for (;;) {
      auto batch = pull(spool_id, after);
      if (!batch || batch->facts.empty()) return keys;
      spool_id = batch->spool_id;
      for (const auto& line : batch->facts) {
        if (auto key = call_key(line.fact.text); !key.empty()) keys.push_back(std::move(key));
        after = line.seq;
      }
    }
  }

  // The spooled calls once there are at least `count` (or what there is
  // when the time is up).
  std::vector<std::string> calls_once(std::size_t count, std::chrono::milliseconds limit = 60s) {
    std::vector<std::string> keys;
    test_support::wait_until(
        [&] {
          keys = spooled_calls();
          return keys.size() >= count;
        },
        limit, 100ms);
    return keys;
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
  std::size_t spooled_before_ = 0;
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
  // Private from the first run on.
  EXPECT_EQ(mode_of(stats_dir()), 0700u);
  EXPECT_EQ(mode_of(stats_dir() / "spool"), 0700u);
  for (const fs::path& file : {stats_dir() / "consumers.json", stats_dir() / "host_id",
                              stats_dir() / "spool" / "meta.json", stats_dir() / "spool" / "00000000000000000001.jsonl"}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(stats_dir() / "cursors.json"); }));
  EXPECT_EQ(mode_of(stats_dir() / "cursors.json"), 0600u);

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

// The spool's disk fills up while an agent goes on writing calls: the pass
// that read them could not spool them and reads them again once there is
// room, so every call is spooled, and a restart spools none of them twice.
TEST_F(KorvaledUsage, CallsReadWhileTheSpoolsDiskIsFullAreSpooledOnceThereIsRoomAndNoneTwice) {
  using e2e_disk::SmallDisk;
  if (const std::string why = SmallDisk::unavailable(); !why.empty()) GTEST_SKIP() << why;
  SmallDisk disk(stats_dir(), "8m");
  // The cursors saved after every pass that read something.
  const std::map<std::string, std::string> env = {{"KORVALE_USAGE_CURSORS_MS", "0"}};
  start(env, disk.launcher());
  ASSERT_TRUE(collect());
  append_text(claude_calls(1, 200));
  ASSERT_EQ(calls_once(200).size(), 200u);

  ASSERT_TRUE(disk.fill());
  append_text(claude_calls(201, 3000));
  ASSERT_TRUE(test_support::wait_until([&] { return logs().find("usage statistics not written") != std::string::npos; },
                                       60s))
      << "the full disk never refused a write";
  // A few more passes on the full disk.
  const auto passes_before = logs().size();
  ASSERT_TRUE(test_support::wait_until([&] { return logs().size() > passes_before; }, 60s));
  disk.free();

  std::vector<std::string> keys = calls_once(3200);
  EXPECT_EQ(keys.size(), 3200u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "a call spooled twice";

  stop();
  start(env, disk.launcher());
  append_text(claude_calls(3201, 1));
  keys = calls_once(3201);
  // A little longer: a call read again after the restart would show now.
  std::this_thread::sleep_for(1s);
  keys = spooled_calls();
  EXPECT_EQ(keys.size(), 3201u);
  const std::set<std::string> distinct(keys.begin(), keys.end());
  EXPECT_EQ(distinct.size(), keys.size()) << "a call spooled twice";
  for (int n : {1, 200, 201, 3200, 3201}) {
    EXPECT_TRUE(distinct.contains(fmt::format("cc:msg_{0}:req_{0}", n))) << n;
  }
}

// One Zstandard frame of `text`.
std::string zstd_frame(const std::string& text) {
  std::string frame(ZSTD_compressBound(text.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 1));
  return frame;
}

// Transcripts in a scanned folder that another process keeps swapping with
// FIFOs (an entry listed as a file is a FIFO by the time it is opened):
// nothing waits on a FIFO, calls in other transcripts are still spooled,
// and one SIGTERM ends the service with its last line.
TEST_F(KorvaledUsage, FifosSwappedInForTranscriptsHoldUpNeitherTheScanNorTheEnd) {
  for (const char* kind : {".jsonl.zst", ".jsonl"}) {
    SCOPED_TRACE(kind);
    const bool compressed = std::string_view(kind) == ".jsonl.zst";
    // Calls of their own for each kind; the service goes on from the last one's cursors.
    const int first = compressed ? 1 : 101;
    const std::size_t before = spooled_before_;
    start();
    ASSERT_TRUE(collect());
    append_text(claude_calls(first, 1));
    ASSERT_EQ(calls_once(before + 1).size(), before + 1);

    // Twenty transcripts, each with a FIFO to trade places with.
    const fs::path folder = projects() / (std::string("swapped") + (compressed ? "-zst" : "-plain"));
    fs::create_directories(folder);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int k = 0; k < 20; ++k) {
      const std::string name = fmt::format("t{}{}", k, kind);
      const std::string line = claude_calls(1000 + k, 1);
      test_support::write_file(folder / name, compressed ? zstd_frame(line) : line);
      const std::string fifo = fmt::format(".fifo-{}", k);
      ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
      pairs.emplace_back(name, fifo);
    }
    std::atomic<bool> stop_swapping{false};
    std::thread swapper([&] {
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      while (!stop_swapping.load()) {
        for (const auto& [name, fifo] : pairs) {
          (void)::renameat2(dir, fifo.c_str(), dir, name.c_str(), RENAME_EXCHANGE);
        }
      }
      ::close(dir);
    });
    // Some thirty passes' time of swapping, then a call elsewhere.
    std::this_thread::sleep_for(3s);
    append_text(claude_calls(first + 1, 1));
    const std::string later = fmt::format("cc:msg_{0}:req_{0}", first + 1);
    std::vector<std::string> keys;
    test_support::wait_until(
        [&] {
          keys = spooled_calls();
          return std::ranges::find(keys, later) != keys.end();
        },
        30s, 100ms);
    EXPECT_NE(std::ranges::find(keys, later), keys.end()) << "the scan stopped at a FIFO";
    spooled_before_ = keys.size();

    ASSERT_EQ(::kill(service->pid(), SIGTERM), 0);
    auto ended = service->wait_exit(60s);
    stop_swapping = true;
    swapper.join();
    ASSERT_TRUE(ended) << "still running after one SIGTERM";
    EXPECT_EQ(ended->status.signal, 0);
    EXPECT_EQ(ended->status.code, 0) << ended->stderr_data;
    EXPECT_NE(logs().find("korvaled stopped"), std::string::npos);
    desk.reset();
    service.reset();
    fs::remove_all(folder);
    fs::remove_all(state / "logs");
  }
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

// A computer's managed policy file limiting what a canvas starts: the real
// desktop under Xvfb with its korvaled, stand-in agent programs on its
// search path and a policy file in a folder of the test's own, which the
// test build's hook puts in place of the machine's.
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <thread>
#include <string>
#include <vector>

#include "audit/verify.h"
#include "desktop_canvas.h"
#include "platform/sys/process.h"

namespace desktop_e2e {
namespace {

namespace preset = model::node::preset;

// The test looks for this text as a substring of what the command prints, so the wording must
// match the product's message exactly.
constexpr std::string_view kRawRefusal =
    "your organisation does not allow raw terminal input (--raw); send a task instead";

class DesktopPolicy : public DesktopCanvas {
 protected:
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path record() const { return dir_.path() / "record"; }
  fs::path policy_folder() const { return dir_.path() / "policy"; }
  fs::path policy_file() const { return policy_folder() / "managed-policy.json"; }

  // The policy file, written only by its owner like an administrator's,
  // and the agents' stand-ins.
  void prepare(const std::string& policy) {
    fs::create_directories(bin());
    fs::create_directories(record());
    fs::create_directories(policy_folder());
    // Modes are set explicitly here and on the file, so the umask of the test run doesn't decide
    // who can write to them.
    fs::permissions(policy_folder(), fs::perms(0755));
    test_support::write_file(policy_file(), policy);
    fs::permissions(policy_file(), fs::perms(0644));
    stand_in(bin(), "claude", "2.1.70 (Claude Code)", record());
    stand_in(bin(), "codex", "codex-cli 0.150.0", record());
    extra_env_ = {"PATH=" + bin().string() + ":/usr/bin:/bin", "KORVALE_NO_SKILLS=1",
                  "KORVALE_TEST_MANAGED_POLICY_DIR=" + policy_folder().string()};
  }

  static model::StoredNode agent(std::uint64_t id, float x, model::node::AgentPreset kind, std::string title) {
    model::StoredNode node;
    node.id = NodeId{id};
    node.title = std::move(title);
    node.x = x;
    // Odd ids go in the lower row and even ids in the upper: 11 gives 60 + 1 * 340 = 400, 12 gives
    // 60. With a height of 300 the rows end at 360 and 700, so two nodes may share an x if one id
    // is odd and the other even.
    node.y = 60 + static_cast<float>(id % 2) * 340;
    node.width = 480;
    node.height = 300;
    node.agent_preset = std::move(kind);
    return node;
  }

  // A first run writes the canvas file, which then gets `nodes` in place of
  // its terminal (new ids: the first run's shell still runs on korvaled).
  void canvas_with(std::vector<model::StoredNode> nodes) {
    ASSERT_NO_FATAL_FAILURE(start_desktop());
    ASSERT_TRUE(add_terminal(60, 60)) << "the canvas file was not written";
    // The desktop must be down while its canvas file is edited; the next start then reads the new
    // nodes.
    stop_desktop();
    auto doc = document();
    ASSERT_TRUE(doc);
    doc->nodes = std::move(nodes);
    // Stays above the ids the tests hand out (11 to 15), so a node made later can't take one of
    // them.
    doc->next_node_id = 100;
    test_support::write_file(canvas_file_, json::write(*doc));
  }

  std::string audit_log() const { return test_support::read_text(state() / "audit" / "audit.jsonl"); }

  // The environment a stand-in was started with.
  std::map<std::string, std::string> env_of(const std::string& name) const {
    std::map<std::string, std::string> env;
    for (const std::string& entry : split_nul(test_support::read_text(record() / (name + ".env")))) {
      const auto equals = entry.find('=');
      // Splits at the first '=' only, so "A=b=c" gives A the value "b=c". An entry without '=' is
      // dropped.
      if (equals != std::string::npos) env[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return env;
  }
};

TEST_F(DesktopPolicy, OnlyWhatThePolicyAllowsStartsAndRawInputIsRefused) {
  prepare(R"({"allowed_presets":["codex"],"sandbox_required_for_skip":true,"allowed_models":["gpt-5"],)"
          R"("forbid_raw_input":true})");
  auto claude = agent(11, 60, preset::ClaudeCode{}, "Claude");
  auto skipping = agent(12, 60, preset::Codex{}, "Skipping");
  // Codex is an allowed preset and no model is set, so the refusal expected here comes from the
  // sandbox rule alone.
  skipping.agent_launch.skip_permissions = true;
  auto o3 = agent(13, 560, preset::Codex{}, "On o3");
  o3.agent_model = "o3";
  auto allowed = agent(14, 560, preset::Codex{}, "Allowed");
  // The policy spells it "gpt-5"; this node starting shows that case doesn't matter in the match.
  allowed.agent_model = "GPT-5";
  auto shell = agent(15, 1060, preset::Shell{}, "Plain");
  ASSERT_NO_FATAL_FAILURE(canvas_with({claude, skipping, o3, allowed, shell}));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(record() / "codex.args"); }, 120s))
      << "the allowed Codex did not start";
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(allowed.id)); }, 60s));
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(shell.id)); }, 60s)) << "the shell did not start";

  const std::vector<std::string> refusals = {
      "Claude Code can't start: your organisation does not allow claude_code agents",
      "Codex can't start: your organisation allows skipping permissions only inside a sandbox; add a [sandbox] to "
      ".korvale/layers.toml or turn skipping off",
      "Codex can't start: your organisation does not allow the o3 model",
  };
  // Waiting for all three refusals first gives the checks below their meaning: a missing terminal
  // then means refused, not merely not started yet.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return std::ranges::all_of(refusals, [&](const std::string& r) { return logged(r); }); }, 60s));
  for (const auto& node : {claude, skipping, o3}) {
    EXPECT_FALSE(host_terminal(peer(node.id))) << node.title << " got a terminal";
  }
  EXPECT_FALSE(fs::exists(record() / "claude.args")) << "the refused Claude Code was started";
  EXPECT_EQ(test_support::read_text(record() / "codex.starts"), "start\n") << "only one Codex runs";

  const std::string audit = audit_log();
  for (const std::string& reason : refusals) {
    // json::write quotes and escapes the reason, giving it the form it has inside a line of the
    // JSON log.
    EXPECT_NE(audit.find(json::write(reason)), std::string::npos) << reason << "\n" << audit;
  }
  EXPECT_NE(audit.find(R"("kind":"managed_policy","readable":true)"), std::string::npos) << audit;

  // The layer's bridge holds the rule, and the running agent's own tool
  // hears it.
  const fs::path topology_file =
      state() / "workspaces" / entry_.storage_id / "bridge" /
      (bridge_net::endpoint_name(entry_.storage_id, entry_.storage_canvas_id, "base") + ".topology.json");
  EXPECT_TRUE(test_support::wait_until(
      [&] {
        // A file that is absent or doesn't parse yet counts as "not yet", and the next poll reads
        // it again.
        auto topology = json::read<hw::bridge::Topology>(test_support::read_text(topology_file));
        return topology && topology->forbid_raw_input;
      },
      60s))
      << test_support::read_text(topology_file);

  sys::Command ask;
  ask.program = KORVALE_BIN;
  // The argument holds a backslash and an r as two characters, not a carriage return.
  ask.args = {"ask", "Plain", "--raw", "ls\\r"};
  ask.inherit_env = false;
  ask.env = env_of("codex");
  ask.timeout = std::chrono::seconds(60);
  auto answered = sys::run(ask);
  ASSERT_TRUE(answered) << answered.error().text();
  // Two separate outcomes: the run itself must complete, and the command must then exit with a
  // failure.
  EXPECT_FALSE(answered->status.success()) << answered->stdout_data;
  EXPECT_NE((answered->stdout_data + answered->stderr_data).find(kRawRefusal), std::string::npos)
      << answered->stdout_data << answered->stderr_data;
}

TEST_F(DesktopPolicy, AnInvalidFileClosesEverythingButShell) {
  // A string where a list belongs makes the policy invalid. Codex is refused even though the
  // string names it, while the shell still starts.
  prepare(R"({"allowed_presets":"codex"})");
  auto codex = agent(11, 60, preset::Codex{}, "Coder");
  auto shell = agent(12, 560, preset::Shell{}, "Plain");
  ASSERT_NO_FATAL_FAILURE(canvas_with({codex, shell}));

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  ASSERT_TRUE(test_support::wait_until([&] { return host_runs(peer(shell.id)); }, 120s)) << "the shell did not start";
  // Stops at the opening bracket, so the parser's own detail isn't pinned by the test.
  const std::string refusal = "Codex can't start: the managed policy at " + policy_file().string() + " is not valid (";
  ASSERT_TRUE(test_support::wait_until([&] { return logged(refusal); }, 60s)) << refusal;
  EXPECT_FALSE(host_terminal(peer(codex.id)));
  EXPECT_FALSE(fs::exists(record() / "codex.args"));
  const std::string audit = audit_log();
  EXPECT_NE(audit.find(R"("kind":"managed_policy","readable":false)"), std::string::npos) << audit;
  EXPECT_NE(audit.find("; ask your administrator"), std::string::npos) << audit;
}

TEST_F(DesktopPolicy, AFileThatCannotBeReadIsNamedInTheLogAtStart) {
  // Root reads a file of mode 000; a folder in the file's place fails for
  // everyone.
  prepare("{}");
  // prepare() runs first for the folder and the environment; only the file is then swapped for a
  // directory.
  fs::remove(policy_file());
  fs::create_directory(policy_file());
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  const std::string warning = "managed policy not used; the closed policy is in force path=" + policy_file().string();
  EXPECT_TRUE(test_support::wait_until([&] { return logged(warning); }, 60s)) << warning;
  EXPECT_TRUE(logged("the managed policy at " + policy_file().string() + " can't be read (Is a directory)"));
  EXPECT_NE(audit_log().find(R"("kind":"managed_policy","readable":false)"), std::string::npos) << audit_log();
}

}  // namespace
}  // namespace desktop_e2e

namespace desktop_e2e {
namespace {

// The audit log of the real desktop goes to the collector its managed policy
// names; a desktop killed outright and started again sends each record once.
class DesktopAuditExport : public DesktopPolicy {
 protected:
  void SetUp() override {
    DesktopPolicy::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that call, so it has to be
    // checked before the collector is started.
    if (IsSkipped() || HasFatalFailure()) return;
    collector_.Post("/v1/logs", [this](const httplib::Request& request, httplib::Response& response) {
      // With exceptions turned off, a malformed body comes back as a discarded value instead of
      // throwing in the server's thread.
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      std::lock_guard held(mutex_);
      if (!body.is_discarded()) {
        for (const auto& record : body["resourceLogs"][0]["scopeLogs"][0]["logRecords"]) {
          // Relies on the sequence number being the second attribute of each record. OTLP's JSON
          // form writes 64-bit integers as strings, hence the conversion.
          seqs_.push_back(std::stoull(record["attributes"][1]["value"]["intValue"].get<std::string>()));
        }
      }
      response.status = 200;
    });
    // Binding before listening makes the port known by the time a test writes it into its policy.
    port_ = collector_.bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { collector_.listen_after_bind(); });
    while (!collector_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // The desktop stops first, while its collector still answers. The collector must stop before
    // the join, since the listener thread stays in listen_after_bind() until then; after an early
    // return from SetUp there is no thread to join.
    stop_desktop();
    collector_.stop();
    if (listener_.joinable()) listener_.join();
    DesktopPolicy::TearDown();
  }

  std::vector<std::uint64_t> seqs() {
    // Handlers append from the server's threads, so callers get a copy taken under the lock.
    std::lock_guard held(mutex_);
    return seqs_;
  }
  std::uint64_t last_seq() { return audit::last_seq(audit_log()); }

  httplib::Server collector_;
  std::thread listener_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::uint64_t> seqs_;
};

TEST_F(DesktopAuditExport, EachRecordReachesTheCollectorOnceAcrossAKillAndARestart) {
  prepare(R"({"audit_export":{"otlp_logs_url":"http://127.0.0.1:)" + std::to_string(port_) + R"(/v1/logs"}})");
  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // Without the first condition an empty log would pass at once, as 0 >= 0.
  ASSERT_TRUE(test_support::wait_until([&] { return last_seq() > 0 && seqs().size() >= last_seq(); }, 60s))
      << "the collector got " << seqs().size() << " of " << last_seq();
  // The kill waits until the sent mark has caught up with the log. Killed between a delivery and
  // its mark, the desktop could send those records again, and the exact comparison at the end
  // would fail.
  ASSERT_TRUE(test_support::wait_until(
      [&] { return test_support::read_text(state() / "audit" / "otlp-sent") == std::to_string(last_seq()) + "\n"; },
      60s));
  ::kill(desktop_.pid(), SIGKILL);
  stop_desktop();
  const std::uint64_t before = last_seq();

  ASSERT_NO_FATAL_FAILURE(start_desktop());
  // A number above `before` proves the second run logged something new, so the comparison covers
  // both runs.
  ASSERT_TRUE(test_support::wait_until([&] { return last_seq() > before && seqs().size() >= last_seq(); }, 60s))
      << "the collector got " << seqs().size() << " of " << last_seq();
  std::vector<std::uint64_t> all(last_seq());
  std::iota(all.begin(), all.end(), 1);
  // Compares with 1, 2, ... up to the last number, in order: for three records, {1,2,2,3} fails as
  // a repeat, {1,3} as a gap and {2,1,3} as a wrong order.
  EXPECT_EQ(seqs(), all);
}

}  // namespace
}  // namespace desktop_e2e

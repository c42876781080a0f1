// The audit export against a loopback OTLP/HTTP collector: every record of
// the log arrives once, in order, although the exporting process is killed
// (SIGKILL) with a batch in flight and started again over a longer log.
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/client.h"
#include "audit/audit_log.h"
#include "audit/logs.h"
#include "korvale-desktop/desk/audit/audit_export.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Acknowledges each batch with 200 and notes the seqs it took; the batch
// numbered `hold` waits until released and is then answered 503, as one
// the sender never heard back about.
class Collector {
 public:
  // The port is bound before the listener thread starts, so port_ is final once the constructor
  // returns. The loop then waits until the server runs, because the destructor's stop() has to
  // meet a running server for the join to end.
  Collector() {
    http_.Post("/v1/logs", [this](const httplib::Request& request, httplib::Response& response) {
      // One lock covers the whole handler, so batches are counted and noted one at a time. The
      // wait below gives the lock up, which lets the test thread call taken() or release() while a
      // batch is held.
      std::unique_lock held(mutex_);
      ++batches_;
      // Batches count from 1 and over all senders. With hold_ at 2, a restarted exporter's first
      // post is batch 3 or later and is not held.
      if (batches_ == hold_) {
        holding_ = true;
        changed_.notify_all();
        changed_.wait(held, [this] { return released_; });
        // Returning here skips the noting below, so taken_ lists acknowledged records alone.
        response.status = 503;
        return;
      }
      const Json body = Json::parse(request.body);
      resources_.push_back(body["resourceLogs"][0]["resource"]);
      for (const Json& record : body["resourceLogs"][0]["scopeLogs"][0]["logRecords"]) {
        records_.push_back(record);
        // The seq is the second attribute, found by position. OTLP's JSON form writes 64-bit
        // integers as strings, hence the string read and stoull.
        taken_.push_back(std::stoull(record["attributes"][1]["value"]["intValue"].get<std::string>()));
      }
      headers_ = request.get_header_value("x-tenant");
      response.status = 200;
      response.set_content("{}", "application/json");
      changed_.notify_all();
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    listener_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Release comes first: a handler still waiting on changed_ would keep the server from finishing,
  // and the join would hang. The join ends the listener before the members it uses are destroyed.
  ~Collector() {
    release();
    http_.stop();
    listener_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/logs"; }
  // Call this before the sender starts, or batch n may already have been answered.
  void hold_batch(int n) {
    std::lock_guard held(mutex_);
    hold_ = n;
  }
  // The predicate is checked before sleeping, so a batch that arrived before this call is seen
  // too. False means 60 seconds passed without it.
  bool wait_holding() {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, std::chrono::seconds(60), [this] { return holding_; });
  }
  // released_ is never reset: a batch held after this gets its 503 at once.
  void release() {
    std::lock_guard held(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Returns at count or more, so a true result does not rule out duplicates; the tests compare the
  // whole list afterwards.
  bool wait_taken(std::size_t count) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, std::chrono::seconds(60), [&] { return taken_.size() >= count; });
  }
  // Returns a copy made under the lock, since the server's threads may still be appending.
  std::vector<std::uint64_t> taken() {
    std::lock_guard held(mutex_);
    return taken_;
  }
  std::vector<Json> records() {
    std::lock_guard held(mutex_);
    return records_;
  }
  std::vector<Json> resources() {
    std::lock_guard held(mutex_);
    return resources_;
  }
  std::string tenant() {
    std::lock_guard held(mutex_);
    return headers_;
  }

 private:
  httplib::Server http_;
  std::thread listener_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int batches_ = 0;
  // -1 matches no batch number, so nothing is held unless hold_batch is called.
  int hold_ = -1;
  bool holding_ = false;
  bool released_ = false;
  std::vector<std::uint64_t> taken_;
  std::vector<Json> records_;
  std::vector<Json> resources_;
  // The x-tenant value of the last acknowledged batch; each one overwrites it.
  std::string headers_;
};

// Reopens the log on each call, so a second call adds to what the first wrote: 250 and then 30
// give seqs 1 to 280. The times start over at the same base, so seq, not time, tells the records
// apart. A failed assertion here ends this function, not the calling test.
void append(const fs::path& state, int count) {
  auto log = audit::AuditLog::open(audit::audit_folder(state) / audit::Log::app().file);
  ASSERT_TRUE(log) << log.error().text();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(log->append(audit::Action::git_sync("c1", "box", "push", i % 2 == 0), 1767225600000 + i));
  }
}

constexpr const char* kStateVariable = "KORVALE_TEST_EXPORT_STATE";
constexpr const char* kUrlVariable = "KORVALE_TEST_EXPORT_URL";

// Run again by `exporter` as the exporting process: it exports until it is
// killed. A fork without exec would carry this process's locks but not the
// threads holding them (the collector's), and could hang before its first
// post.
void export_when_run_as_the_exporter() {
  // In the ordinary test run the variables are unset and this returns. The tests that spawn an
  // exporter call it as their first statement, because the child enters the same test body and
  // must not build a log or collector of its own.
  const char* state = std::getenv(kStateVariable);
  const char* url = std::getenv(kUrlVariable);
  if (!state || !url) return;
  // A test that fails before it kills the exporter must not leave it behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal covers a parent that dies after the prctl call. One that died before it has
  // left this process to process 1, which is caught here.
  if (::getppid() == 1) std::_Exit(0);
  entitlement::managed::AuditExport target{url, {{"x-tenant", "acme"}}};
  // A default stop_token can never ask for a stop, so the export runs on until the process is
  // killed.
  korvale_desktop::desk::audit::run_export({.version = "0.1.30", .desktop_id = "d-1234", .machine = "e2e-box"}, target,
                                           state, std::make_shared<korvale_desktop::desk::audit::ExportWake>(),
                                           std::stop_token{});
  // Should the export return, the child leaves without running the rest of the test body or any
  // destructors.
  std::_Exit(0);
}

// The export in a process of its own, as the desktop's thread runs it: this
// test program again, running only the calling test.
pid_t exporter(const fs::path& state, const std::string& url) {
  // The filter is built from the running test, so this has to be called from inside a test body.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> env_text;
  // The variables go into a copy of the environment. Setting them in this process would make the
  // next call of export_when_run_as_the_exporter take the test itself for the exporter.
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kStateVariable) + "=" + state.string());
  env_text.push_back(std::string(kUrlVariable) + "=" + url);
  std::vector<char*> env;
  // Pointers are taken only after env_text is complete: a later push_back could move the strings
  // and leave the pointers dangling. Both arrays end in a null pointer, as posix_spawn requires.
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  return pid;
}

// SIGKILL cannot be caught, so the exporter gets no chance to save anything on its way out. Once
// waitpid returns, it can neither post nor write its progress file.
void kill_hard(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::vector<std::uint64_t> one_to(std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t seq = 1; seq <= last; ++seq) out.push_back(seq);
  return out;
}

// With 250 records, the first batch takes 1 to 100 and the second is held. The exporter dies
// there, 30 records are added, and a new exporter must carry on from 101 to 280.
TEST(AuditExport, EachRecordArrivesOnceAcrossAKillAndARestart) {
  export_when_run_as_the_exporter();
  test_support::TempDir dir;
  const fs::path state = dir / "state";
  append(state, 250);
  Collector collector;
  collector.hold_batch(2);

  const pid_t first = exporter(state, collector.url());
  ASSERT_GT(first, 0);
  ASSERT_TRUE(collector.wait_holding()) << "the second batch never came";
  // The kill comes before the release, so the exporter never hears the 503 and cannot act on it.
  kill_hard(first);
  collector.release();
  EXPECT_EQ(collector.taken(), one_to(100));
  // Progress names the last acknowledged seq. The batch in flight must not have moved it, or its
  // records would be skipped after the restart.
  EXPECT_EQ(test_support::read_text(audit::audit_folder(state) / audit::Log::app().progress_file), "100\n");

  append(state, 30);
  const pid_t second = exporter(state, collector.url());
  ASSERT_GT(second, 0);
  // The result is kept and the exporter killed before anything is asserted, so a failure does not
  // leave it running.
  const bool all = collector.wait_taken(280);
  kill_hard(second);
  ASSERT_TRUE(all) << collector.taken().size();
  EXPECT_EQ(collector.taken(), one_to(280));

  // Each record is the log's line as written, under this desktop's name.
  const std::string log = test_support::read_text(audit::audit_folder(state) / audit::Log::app().file);
  const Json first_record = collector.records().front();
  EXPECT_EQ(first_record["body"]["stringValue"].get<std::string>() + "\n", log.substr(0, log.find('\n') + 1));
  EXPECT_EQ(first_record["severityText"], "INFO");
  // The first record's 1767225600000 milliseconds times 1000000, again as a string.
  EXPECT_EQ(first_record["timeUnixNano"], "1767225600000000000");
  EXPECT_EQ(first_record["attributes"][0]["value"]["stringValue"], "app");
  EXPECT_EQ(first_record["attributes"][2]["value"]["stringValue"], "git_sync");
  const Json resource = collector.resources().front();
  // Comparing the dumped text checks the order of the attributes as well as their values.
  EXPECT_EQ(resource["attributes"].dump(), R"([{"key":"service.name","value":{"stringValue":"korvale-desktop"}},)"
                                           R"({"key":"service.version","value":{"stringValue":"0.1.30"}},)"
                                           R"({"key":"korvale.desktop_id","value":{"stringValue":"d-1234"}},)"
                                           R"({"key":"host.name","value":{"stringValue":"e2e-box"}}])");
  EXPECT_EQ(collector.tenant(), "acme");
}

TEST(AuditExport, AProgressBeyondTheLogSendsItFromItsStart) {
  export_when_run_as_the_exporter();
  test_support::TempDir dir;
  const fs::path state = dir / "state";
  append(state, 3);
  // Progress 900 lies past a log of 3 records. Trusting it would send nothing, so the export has
  // to begin again at seq 1.
  test_support::write_file(audit::audit_folder(state) / audit::Log::app().progress_file, "900\n");
  Collector collector;
  const pid_t pid = exporter(state, collector.url());
  const bool all = collector.wait_taken(3);
  kill_hard(pid);
  ASSERT_TRUE(all);
  EXPECT_EQ(collector.taken(), one_to(3));
}

// The value of a record's attribute, or none.
std::optional<std::string> attribute_of(const Json& record, const std::string& key) {
  // Meant for string attributes: one such as the seq carries an intValue and has no stringValue to
  // read.
  for (const Json& a : record["attributes"]) {
    if (a["key"] == key) return a["value"]["stringValue"].get<std::string>();
  }
  return std::nullopt;
}

// A record changed after it was written: it and every record after it go
// out with the break said, never as if the chain held.
TEST(AuditExport, RecordsFromABreakInTheChainOnAreSentMarkedBroken) {
  test_support::TempDir dir;
  const fs::path state = dir / "state";
  append(state, 4);
  const fs::path file = audit::audit_folder(state) / audit::Log::app().file;
  std::string text = test_support::read_text(file);
  const size_t second = text.find('\n') + 1;
  // The search starts on the second line, and the assertions below make sure the match is still on
  // that line, so the damage falls on record 2 alone.
  const size_t changed = text.find("\"push\"", second);
  ASSERT_NE(changed, std::string::npos);
  ASSERT_LT(changed, text.find('\n', second));
  // Both texts are 6 characters with their quotes, so the line stays valid JSON of the same length
  // and just its content no longer fits its hash.
  text.replace(changed, 6, "\"pull\"");
  test_support::write_file(file, text);

  Collector collector;
  const auto client = account::Client::with_redirects("", "0.1.30", 0);
  auto sent = korvale_desktop::desk::audit::export_pending(client, {.version = "0.1.30", .desktop_id = "d-1"},
                                                           {collector.url(), {}}, state);
  ASSERT_TRUE(sent) << sent.error();
  // Broken records are sent and counted like the intact one.
  EXPECT_EQ(*sent, 4u);
  const auto records = collector.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(attribute_of(records[0], "audit.chain"), "intact");
  EXPECT_EQ(attribute_of(records[0], "audit.chain_break"), std::nullopt);
  // Indexes 1 to 3 are records 2 to 4. Records 3 and 4 were not touched, yet they repeat the first
  // break's text.
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(attribute_of(records[i], "audit.chain"), "broken") << i;
    EXPECT_EQ(attribute_of(records[i], "audit.chain_break"), "record 2 has the wrong hash") << i;
  }
}

// A blank first name ends the search with no name, while a null one, or one that is not valid
// UTF-8 such as the lone byte 0xff, passes on to the second.
TEST(AuditExport, TheMachineNameIsTheFirstVariableSetAndNoneWhenBlank) {
  EXPECT_EQ(korvale_desktop::desk::audit::machine_name("WIN-7", "box"), "WIN-7");
  EXPECT_EQ(korvale_desktop::desk::audit::machine_name(nullptr, "box"), "box");
  EXPECT_EQ(korvale_desktop::desk::audit::machine_name("  ", "box"), std::nullopt);
  EXPECT_EQ(korvale_desktop::desk::audit::machine_name("\xff", "box"), "box");
  EXPECT_EQ(korvale_desktop::desk::audit::machine_name(nullptr, nullptr), std::nullopt);
}

}  // namespace

// What an ingest reported stored survives the process being killed
// (SIGKILL) the moment the ingest returns.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/test_support.h"
#include "usage_db/db.h"
#include "usage_db/testing/store.h"

extern char** environ;

namespace usage_db {
namespace {

namespace fs = std::filesystem;
namespace facts = usage_stats::facts;

constexpr const char* kStoreVariable = "KORVALE_TEST_KILLED_INGEST_STORE";
constexpr int kBatches = 3;
constexpr int kPerBatch = 100;

std::vector<Line> batch(int number) {
  std::vector<facts::Fact> calls;
  for (int i = number * kPerBatch; i < (number + 1) * kPerBatch; ++i)
    calls.push_back(testing::call(fmt::format("k{}", i), 10 + i, 10, usage::Agent::ClaudeCode, "s1"));
  return testing::lines(std::move(calls), static_cast<uint64_t>(number * kPerBatch + 1));
}

// Run again by `ingester` as the ingesting process: it stores the batches
// and is killed as the last one returns, before the store is closed.
void ingest_and_die_when_run_as_the_ingester() {
  const char* path = std::getenv(kStoreVariable);
  if (!path) return;
  // A test that fails before it sees the ingester die must not leave it behind.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) std::_Exit(0);
  auto db = Db::open(path, testing::test_day);
  if (!db || !db->enable(0)) std::_Exit(2);
  for (int b = 0; b < kBatches; ++b) {
    auto done = db->ingest_deferred("h1", "sp1", batch(b), 500 + b);
    if (!done || done->stored != kPerBatch) std::_Exit(3);
  }
  ::raise(SIGKILL);
  std::_Exit(4);
}

// This test program again, running only the calling test.
pid_t ingester(const fs::path& store) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kStoreVariable) + "=" + store.string());
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  return pid;
}

TEST(KilledIngest, EveryCallAnIngestReportedStoredIsThereAfterAKill) {
  ingest_and_die_when_run_as_the_ingester();
  test_support::TempDir dir;
  const fs::path store = dir / "stats.sqlite";
  const pid_t pid = ingester(store);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the ingester ended with status " << status;

  // Read as the file stands, before an open's derivation works the marks off.
  auto conn = sqlite::Connection::open(store);
  ASSERT_TRUE(conn) << conn.error().text();
  const std::string all = std::to_string(kBatches * kPerBatch);
  EXPECT_EQ(testing::scalar(*conn, "SELECT count(DISTINCT key) FROM calls"), all);
  const testing::Rows marks = testing::marks(*conn);
  EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](const std::string& m) { return m.starts_with("call|"); }),
            kBatches * kPerBatch);
  EXPECT_EQ(testing::query(*conn, "SELECT spool_id, last_seq, last_pull_ms FROM hosts"),
            (testing::Rows{fmt::format("sp1|{}|{}", all, 500 + kBatches - 1)}));
}

}  // namespace
}  // namespace usage_db

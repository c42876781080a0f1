// What a settings-sync round does so that nothing is lost or stuck: rounds
// over one folder take turns, a process killed mid-round leaves a folder the
// next round finishes, a local file newer than a deletion stays, a version
// this build cannot read is kept aside, and an arrangement entry that
// cannot be read does not stop every round.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/json/tree.h"
#include "settings_sync/backups.h"
#include "sync_fixture.h"

extern char** environ;

namespace sync_test {
namespace {

using Names = std::vector<std::string>;

fs::path backups(const Computer& c) { return c.file(std::string(sync::kBackupFolder)); }

// Whether some lock request on the file at `path` waits in the kernel.
bool lock_waited_on(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  while (std::getline(locks, line)) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(SyncRounds, TwoRoundsOverOneFolderTakeTurns) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":2})");
  service_.hold_sync_puts(0);
  std::expected<sync::Report, sync::SyncError> first, second;
  const std::uint64_t one = wall_ms(), two = one + 1;
  std::thread t1([&] { first = sync::run_once(client_, a_.session, a_.state(), key_, one); });
  ASSERT_TRUE(service_.wait_sync_put_held());
  std::thread t2([&] { second = sync::run_once(client_, a_.session, a_.state(), key_, two); });
  const bool waiting = test_support::wait_until([&] { return lock_waited_on(a_.file("sync.lock")); });
  EXPECT_EQ(calls("GET", "/v1/sync?"), 1);
  service_.release_sync_puts();
  t1.join();
  t2.join();
  ASSERT_TRUE(waiting) << "the second round did not wait for the first";
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(second) << second.error().to_string();
  // The second round saw the first one's agreement: nothing went up twice.
  EXPECT_EQ(first->pushed, (Names{"agent-caps"}));
  EXPECT_EQ(*second, sync::Report{});
  EXPECT_EQ(puts(), 1);
}

// Whether a lock other than ours is held on the file at `path` now.
bool lock_held(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// A round's stamp comes from its clock once it holds the folder: taken
// before, a round that waited for another would upload under an older
// stamp than the one it waited for.
TEST_F(SyncRounds, TheStampIsReadOnceTheFolderIsHeld) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"claude_code":2})");
  bool held = false;
  std::uint64_t stamp = 0;
  const sync::RoundOptions options{.clock = [&] {
    held = lock_held(a_.file("sync.lock"));
    return stamp = wall_ms() + 5'000;
  }};
  auto report = sync::run_once(client_, a_.session, a_.state(), key_, 1, options);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_TRUE(held);
  EXPECT_EQ(report->pushed, (Names{"agent-caps"}));
  EXPECT_EQ(a_.kept().docs.at("agent-caps").updated_ms, stamp);
  EXPECT_EQ(round_ok(b_).pulled, (Names{"agent-caps"}));
}

constexpr const char* kChildState = "KORVALE_TEST_SYNC_STATE";
constexpr const char* kChildUrl = "KORVALE_TEST_SYNC_URL";
constexpr const char* kChildSession = "KORVALE_TEST_SYNC_SESSION";

// Run again by `start_round` as a process of its own that runs one round.
void round_when_run_as_the_child(const sync::SyncKey& key) {
  const char* state = std::getenv(kChildState);
  const char* url = std::getenv(kChildUrl);
  const char* session = std::getenv(kChildSession);
  if (!state || !url || !session) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) std::_Exit(0);
  auto client = account::Client::with_redirects(url, "1", 10);
  auto report = sync::run_once(client, session, state, key, wall_ms());
  std::_Exit(report ? 0 : 1);
}

// This test program again, running only the calling test.
pid_t start_round(const fs::path& state, const std::string& url, const std::string& session) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.push_back(std::string(kChildState) + "=" + state.string());
  env_text.push_back(std::string(kChildUrl) + "=" + url);
  env_text.push_back(std::string(kChildSession) + "=" + session);
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
  return pid;
}

TEST_F(SyncRounds, AProcessKilledMidRoundLeavesAFolderTheNextRoundFinishes) {
  round_when_run_as_the_child(key_);
  test_support::write_file(a_.file("agent-accounts.json"), R"({"accounts":[]})");
  test_support::write_file(a_.file("agent-caps.json"), R"({"codex":4})");
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  test_support::write_file(a_.file("sync.json"), "{\"cursor\": 0, \"docs\": {\"agent-roles\": ");  // damaged
  service_.hold_sync_puts(1);
  const pid_t child = start_round(a_.state(), service_.url(), a_.session);
  ASSERT_GT(child, 0);
  const bool held = service_.wait_sync_put_held();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(held) << "the round never reached its second upload";
  ASSERT_TRUE(WIFSIGNALED(status));
  service_.release_sync_puts();

  round_ok(a_);
  const auto kept = a_.kept();
  EXPECT_EQ(kept.docs.size(), 3u);
  for (const char* name : {"agent-accounts", "agent-caps", "arrangement:left"}) {
    EXPECT_FALSE(kept.docs.at(name).hash.empty()) << name;
  }
  EXPECT_GT(kept.cursor, 0u);
  // Nothing half written is left beside the files.
  EXPECT_EQ(test_support::names_in(a_.state()),
            (Names{"agent-accounts.json", "agent-caps.json", "arrangements", "sync-agreed", "sync.json", "sync.lock"}));
  EXPECT_EQ(round_ok(b_).pulled, (Names{"agent-accounts", "agent-caps", "arrangement:left"}));
  EXPECT_EQ(test_support::read_text(b_.file("arrangements/left.json")), R"({"nodes":[1]})");
}

TEST_F(SyncRounds, ANewComputersFileNewerThanADeletionStaysAndGoesUp) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  test_support::write_file(a_.file("arrangements/right.json"), R"({"nodes":[2]})");
  round_ok(a_);
  fs::remove(a_.file("arrangements/left.json"));
  fs::remove(a_.file("arrangements/right.json"));
  round_ok(a_);
  const std::uint64_t deleted = stamp_;

  // b has no "sync.json": one file was made after the deletion, one before.
  test_support::write_file(b_.file("arrangements/left.json"), R"({"nodes":["b"]})");
  test_support::write_file(b_.file("arrangements/right.json"), R"({"nodes":["old"]})");
  set_modified(b_.file("arrangements/left.json"), deleted + 60'000);
  set_modified(b_.file("arrangements/right.json"), deleted - 60'000);
  auto report = round_ok(b_);
  EXPECT_EQ(report.removed, (Names{"arrangement:right"}));
  EXPECT_EQ(report.pushed, (Names{"arrangement:left"}));
  EXPECT_EQ(test_support::read_text(b_.file("arrangements/left.json")), R"({"nodes":["b"]})");
  // The older one is gone from its folder but not lost.
  const auto copies = test_support::names_in(backups(b_));
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(copies[0].starts_with("arrangement-right.local-")) << copies[0];
  EXPECT_EQ(test_support::read_text(backups(b_) / copies[0]), R"({"nodes":["old"]})");

  EXPECT_EQ(round_ok(a_).pulled, (Names{"arrangement:left"}));
  EXPECT_EQ(test_support::read_text(a_.file("arrangements/left.json")), R"({"nodes":["b"]})");
}

TEST_F(SyncRounds, AVersionThisBuildCannotReadIsKeptAsideAndNotWrittenOver) {
  const sync::RoundOptions older_build{[](std::string_view, std::string_view bytes) {
    return bytes.find("\"schema_version\":99") == std::string_view::npos;
  }};
  test_support::write_file(a_.file("agent-roles.json"), R"({"schema_version":1,"roles":[]})");
  round_ok(a_);
  round_ok(b_, older_build);
  test_support::write_file(a_.file("agent-roles.json"), R"({"schema_version":99,"roles":{}})");
  round_ok(a_);
  const std::uint64_t newer = stamp_;

  const int sent = puts();
  EXPECT_EQ(round_ok(b_, older_build), sync::Report{});
  EXPECT_EQ(test_support::read_text(b_.file("agent-roles.json")), R"({"schema_version":1,"roles":[]})");
  EXPECT_EQ(test_support::names_in(backups(b_)), (Names{"agent-roles.remote-" + std::to_string(newer) + ".json"}));
  EXPECT_EQ(test_support::read_text(backups(b_) / ("agent-roles.remote-" + std::to_string(newer) + ".json")),
            R"({"schema_version":99,"roles":{}})");
  // The older version does not go back up over the newer one.
  round_ok(b_, older_build);
  EXPECT_EQ(puts(), sent);
  // A computer without an agreement keeps its file and sends nothing either.
  Computer c;
  c.session = b_.session;
  test_support::write_file(c.file("agent-roles.json"), R"({"schema_version":1,"roles":["c"]})");
  set_modified(c.file("agent-roles.json"), newer - 60'000);
  EXPECT_EQ(round_ok(c, older_build), sync::Report{});
  EXPECT_EQ(test_support::read_text(c.file("agent-roles.json")), R"({"schema_version":1,"roles":["c"]})");
  EXPECT_EQ(puts(), sent);
}

TEST_F(SyncRounds, AnArrangementEntryThatCannotBeReadIsSkipped) {
  fs::create_directories(a_.file("arrangements/folder.json"));
  fs::create_symlink("nowhere.json", a_.file("arrangements/dangling.json"));
  test_support::write_file(a_.file("arrangements/fine.json"), R"({"nodes":[]})");
  for (int i = 0; i < 2; ++i) {
    auto report = round(a_);
    ASSERT_TRUE(report) << report.error().to_string();
    EXPECT_EQ(report->pushed, (i == 0 ? Names{"arrangement:fine"} : Names{}));
  }
  EXPECT_FALSE(a_.kept().docs.contains("arrangement:folder"));
  // A listed version for such an entry leaves it alone as well.
  ASSERT_TRUE(client_.sync_put(b_.session, "arrangement:folder", wall_ms() + 60'000,
                               key_.seal("arrangement:folder", "{}").value()));
  auto report = round(a_);
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_TRUE(fs::is_directory(a_.file("arrangements/folder.json")));
}

// The blob the stand-in holds for a document of ann's.
std::string held_blob(const cloud_standin::Service& service, const std::string& name) {
  return json::parse_tree(service.sync_held()).value().at("ann@acme.test").at(name).at("blob").get<std::string>();
}

// A deletion both computers agreed on is not undone by the version
// before it listed again.
TEST_F(SyncRounds, ADeletionIsNotUndoneByTheVersionBeforeIt) {
  test_support::write_file(a_.file("arrangements/left.json"), R"({"nodes":[1]})");
  round_ok(a_);
  round_ok(b_);
  const std::string left = held_blob(service_, "arrangement:left");
  const std::uint64_t sealed = a_.kept().docs.at("arrangement:left").updated_ms;
  fs::remove(a_.file("arrangements/left.json"));
  round_ok(a_);
  round_ok(b_);
  ASSERT_FALSE(fs::exists(b_.file("arrangements/left.json")));
  service_.lie_in_sync_list("ann@acme.test", "arrangement:left", sealed, left);
  for (Computer* c : {&a_, &b_}) {
    EXPECT_EQ(round_ok(*c).refused, (std::vector<sync::Refused>{{"arrangement:left", sync::older_reason("arrangement:left")}}));
    EXPECT_FALSE(fs::exists(c->file("arrangements/left.json")));
  }
}

// Every version a pulled one replaces is kept aside first, agreed or not;
// of agreed ones only the newest few per document, a version never agreed
// always.
TEST_F(SyncRounds, EachReplacedVersionIsKeptAsideFirst) {
  test_support::write_file(a_.file("agent-caps.json"), R"({"v":0})");
  round_ok(a_);
  round_ok(b_);
  for (int v = 1; v <= 7; ++v) {
    test_support::write_file(a_.file("agent-caps.json"), fmt::format(R"({{"v":{}}})", v));
    round_ok(a_);
    ASSERT_EQ(round_ok(b_).pulled, (Names{"agent-caps"}));
  }
  test_support::write_file(b_.file("agent-caps.json"), R"({"v":"b's own"})");
  test_support::write_file(a_.file("agent-caps.json"), R"({"v":8})");
  round_ok(a_);
  ASSERT_EQ(round_ok(b_).pulled, (Names{"agent-caps"}));

  std::vector<std::string> agreed;
  std::vector<std::string> local;
  for (const auto& name : test_support::names_in(backups(b_))) {
    const std::string text = test_support::read_text(backups(b_) / name);
    if (name.starts_with("agent-caps.agreed-")) agreed.push_back(text);
    if (name.starts_with("agent-caps.local-")) local.push_back(text);
    EXPECT_EQ(fs::status(backups(b_) / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  std::sort(agreed.begin(), agreed.end());
  EXPECT_EQ(agreed, (Names{R"({"v":2})", R"({"v":3})", R"({"v":4})", R"({"v":5})", R"({"v":6})"}));
  EXPECT_EQ(local, (Names{R"({"v":"b's own"})"}));
}

}  // namespace
}  // namespace sync_test

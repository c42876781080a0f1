/*
 * Runs captures with real shells and small scripts in a temporary folder, each script playing
 * either the login shell or the program asked to dump its environment. A dump script gets
 * --printenv as $1 and the file to write as $2. Marker and log files written by the scripts show
 * which shells ran, how often and whether at the same time. The cache is tested directly through
 * save() and load().
 */
#include "korvaled/startup/login_env.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support/test_support.h"

namespace korvaled::startup::login_env {
namespace {

using namespace std::chrono_literals;

// The script is started by its path, so it needs both the interpreter line and the execute
// permission.
std::filesystem::path script(const test_support::TempDir& temp, const std::string& name, const std::string& body) {
  const auto path = temp / name;
  test_support::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// SSH and KORVALE lack the underscore of the dropped prefixes and must survive. The dump lists B
// before A, so the expected order also checks the sorting.
TEST(LoginEnv, CaptureDropsShellAndTerminalNames) {
  test_support::TempDir temp;
  // Stands in for korvaled --printenv FILE.
  const auto dump = script(temp, "dump",
                           R"(printf '%s' '{"B":"2","A":"1","TERM":"x","SSH_AUTH_SOCK":"s","SSH":"k",)"
                           R"("KORVALE_PEER_ID":"p","KORVALE":"v","PWD":"/"}' > "$2")");
  auto env = capture_with("/bin/sh", {"-i"}, temp.path(), dump, temp.path(), 10s);
  ASSERT_TRUE(env) << env.error().text;
  const EnvPairs expected = {{"A", "1"}, {"B", "2"}, {"KORVALE", "v"}, {"SSH", "k"}};
  EXPECT_EQ(*env, expected);
  // The dump file was written to this same folder; finding just the script there shows that
  // capture_with() removed it.
  EXPECT_TRUE(test_support::names_in(temp.path()) == std::vector<std::string>({"dump"})) << "temporary file left";
}

TEST(LoginEnv, CaptureFailures) {
  test_support::TempDir temp;
  // Exits well but writes no file, which must count as a failure all the same.
  const auto silent = script(temp, "silent", "exit 0\n");
  // Valid JSON but an array, where decode() needs an object of strings.
  const auto garbage = script(temp, "garbage", "printf '[1]' > \"$2\"\n");
  // exec: the kill at the limit ends the sleep with the shell.
  const auto slow_shell = script(temp, "slow-shell", "exec sleep 30\n");

  using Kind = CaptureError::Kind;
  EXPECT_EQ(capture_with("", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            (CaptureError{Kind::Failed, "the login shell is not an absolute path: \"\""}));
  EXPECT_EQ(capture_with("bash", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            (CaptureError{Kind::Failed, "the login shell is not an absolute path: \"bash\""}));
  EXPECT_EQ(capture_with("/bin/sh", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            (CaptureError{Kind::Failed, "/bin/sh printed no environment"}));
  const auto unreadable = capture_with("/bin/sh", {"-i"}, temp.path(), garbage, temp.path(), 10s).error();
  EXPECT_EQ(unreadable.kind, Kind::Failed);
  // Only the beginning is compared, as the rest is the JSON reader's own wording.
  EXPECT_TRUE(unreadable.text.starts_with("unreadable environment: ")) << unreadable.text;
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 300ms).error(),
            (CaptureError{Kind::TimedOut, slow_shell.string() + " took longer than 0 s to start"}));
}

// The end of the service does not wait out a capture's time limit: the
// shell under way is ended, and a capture after the end starts none.
TEST(LoginEnv, TheServicesEndCutsACaptureShort) {
  test_support::TempDir temp;
  const auto silent = script(temp, "silent", "exit 0\n");
  // The shell creates this marker once it runs. Waiting for it makes the stop arrive in the middle
  // of a capture and not before the spawn, which is a different path.
  const auto started = temp / "started";
  const auto slow_shell = script(temp, "slow-shell", "touch " + started.string() + "; exec sleep 3600\n");
  sys::ThreadSet service;
  std::thread ender([&] {
    ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(started); }));
    service.stop();
  });
  // With a limit of one hour, a capture that missed the stop would hang the test instead of
  // passing late.
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 1h, service.stop_fd()).error(),
            (CaptureError{CaptureError::Kind::Ending, std::string(kEnding)}));
  ender.join();
  // With the old marker gone, a new one could come only from a second shell. The stop descriptor
  // stays raised, so this capture has to return before it spawns.
  std::filesystem::remove(started);
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 1h, service.stop_fd()).error(),
            (CaptureError{CaptureError::Kind::Ending, std::string(kEnding)}));
  EXPECT_FALSE(std::filesystem::exists(started)) << "a shell was started after the end";
}

// A login shell that fails is asked again without "-l"; one that ran out
// of time or met the service's end is not.
TEST(LoginEnv, OnlyAFailedLoginAttemptIsTriedAgainWithoutLogin) {
  test_support::TempDir temp;
  const auto dump = script(temp, "dump", R"(printf '%s' '{"A":"1"}' > "$2")");
  const auto log = temp / "attempts";
  // Logs its first flag and, when that is -l, acts as told. For the attempt with -i alone it logs
  // -i, drops it by shift and hands "-c SCRIPT sh HOME EXECUTABLE DUMP" to /bin/sh, so that
  // attempt delivers the dump.
  const auto shell = [&](const std::string& name, const std::string& as_login) {
    return script(temp, name,
                  "echo \"$1\" >> " + log.string() + "\nif [ \"$1\" = -l ]; then " + as_login +
                      "; fi\nshift\nexec /bin/sh \"$@\"\n");
  };
  const Context fails{shell("fails-as-login", "exit 0").string(), temp.path(), dump, temp.path(), temp.path()};
  auto env = capture(fails, 10s);
  ASSERT_TRUE(env) << env.error().text;
  EXPECT_EQ(*env, (EnvPairs{{"A", "1"}}));
  // One line for each attempt: the login one, which left no dump, then the one without -l.
  EXPECT_EQ(test_support::read_text(log), "-l\n-i\n");

  std::filesystem::remove(log);
  const Context hangs{shell("hangs-as-login", "exec sleep 30").string(), temp.path(), dump, temp.path(), temp.path()};
  auto late = capture(hangs, 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, CaptureError::Kind::TimedOut);
  // A single line: the timeout was not followed by a second shell.
  EXPECT_EQ(test_support::read_text(log), "-l\n");
}

// mkdir either creates the folder or fails in one step, so a copy that finds "busy" in place knows
// another is running and writes "seen". The short sleep widens the window in which an overlap
// would show.
TEST(LoginEnv, OverlappingCapturesTakeTurns) {
  test_support::TempDir temp;
  // Stands in for korvaled --printenv FILE; it notes when another copy of
  // itself is running at the same moment.
  const auto dump =
      script(temp, "dump",
             "mkdir \"" + (temp / "busy").string() + "\" 2>/dev/null || echo overlap >> \"" + (temp / "seen").string() +
                 "\"\nsleep 0.2\nprintf '{\"A\":\"1\"}' > \"$2\"\nrmdir \"" + (temp / "busy").string() + "\"\n");
  const Context context{"/bin/sh", temp.path(), dump, temp.path(), temp.path()};
  std::vector<std::thread> threads;
  std::atomic<int> captured = 0;
  // All three threads belong to one process and share a run folder, so their captures use the same
  // dump path.
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { captured += capture(context, 10s).has_value() ? 1 : 0; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(captured.load(), 3);
  EXPECT_FALSE(std::filesystem::exists(temp / "seen"));
}

// The second A replaces the first, and names come out in order. An empty environment is saved as
// an empty object and loads as a present, empty list, unlike a missing cache. A number as a value
// makes the whole file unreadable.
TEST(LoginEnv, CacheRoundTripsPrivately) {
  test_support::TempDir temp;
  EXPECT_FALSE(load(temp.path()));
  ASSERT_TRUE(save(temp.path(), {{"Z", "last"}, {"A", "first"}, {"A", "again"}}));
  EXPECT_EQ(test_support::read_text(temp / kCacheFile), R"({"A":"again","Z":"last"})");
  struct stat st {};
  ASSERT_EQ(::stat((temp / kCacheFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load(temp.path()), (EnvPairs{{"A", "again"}, {"Z", "last"}}));
  ASSERT_TRUE(save(temp.path(), {}));
  EXPECT_EQ(load(temp.path()), EnvPairs{});
  test_support::write_file(temp / kCacheFile, "{\"A\":1}");
  EXPECT_FALSE(load(temp.path()));
}

}  // namespace
}  // namespace korvaled::startup::login_env

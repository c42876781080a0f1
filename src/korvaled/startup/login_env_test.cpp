#include "korvaled/startup/login_env.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support/test_support.h"

namespace korvaled::startup::login_env {
namespace {

using namespace std::chrono_literals;

std::filesystem::path script(const test_support::TempDir& temp, const std::string& name, const std::string& body) {
  const auto path = temp / name;
  test_support::write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(LoginEnv, CaptureDropsShellAndTerminalNames) {
  test_support::TempDir temp;
  // Stands in for korvaled --printenv FILE.
  const auto dump = script(temp, "dump",
                           R"(printf '%s' '{"B":"2","A":"1","TERM":"x","SSH_AUTH_SOCK":"s","SSH":"k",)"
                           R"("KORVALE_PEER_ID":"p","KORVALE":"v","PWD":"/"}' > "$2")");
  auto env = capture_with("/bin/sh", {"-i"}, temp.path(), dump, temp.path(), 10s);
  ASSERT_TRUE(env) << env.error();
  const EnvPairs expected = {{"A", "1"}, {"B", "2"}, {"KORVALE", "v"}, {"SSH", "k"}};
  EXPECT_EQ(*env, expected);
  EXPECT_TRUE(test_support::names_in(temp.path()) == std::vector<std::string>({"dump"})) << "temporary file left";
}

TEST(LoginEnv, CaptureFailures) {
  test_support::TempDir temp;
  const auto silent = script(temp, "silent", "exit 0\n");
  const auto garbage = script(temp, "garbage", "printf '[1]' > \"$2\"\n");
  // exec: the kill at the limit ends the sleep with the shell.
  const auto slow_shell = script(temp, "slow-shell", "exec sleep 30\n");

  EXPECT_EQ(capture_with("", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            "the login shell is not an absolute path: \"\"");
  EXPECT_EQ(capture_with("bash", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            "the login shell is not an absolute path: \"bash\"");
  EXPECT_EQ(capture_with("/bin/sh", {"-i"}, temp.path(), silent, temp.path(), 10s).error(),
            "/bin/sh printed no environment");
  EXPECT_TRUE(capture_with("/bin/sh", {"-i"}, temp.path(), garbage, temp.path(), 10s)
                  .error()
                  .starts_with("unreadable environment: "));
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 300ms).error(),
            slow_shell.string() + " took longer than 0 s to start");
}

// The end of the service does not wait out a capture's time limit: the
// shell under way is ended, and a capture after the end starts none.
TEST(LoginEnv, TheServicesEndCutsACaptureShort) {
  test_support::TempDir temp;
  const auto silent = script(temp, "silent", "exit 0\n");
  const auto started = temp / "started";
  const auto slow_shell = script(temp, "slow-shell", "touch " + started.string() + "; exec sleep 3600\n");
  sys::ThreadSet service;
  std::thread ender([&] {
    ASSERT_TRUE(test_support::wait_until([&] { return std::filesystem::exists(started); }));
    service.stop();
  });
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 1h, service.stop_fd()).error(),
            kEnding);
  ender.join();
  std::filesystem::remove(started);
  EXPECT_EQ(capture_with(slow_shell.string(), {"-i"}, temp.path(), silent, temp.path(), 1h, service.stop_fd()).error(),
            kEnding);
  EXPECT_FALSE(std::filesystem::exists(started)) << "a shell was started after the end";
}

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
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] { captured += capture(context, 10s).has_value() ? 1 : 0; });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(captured.load(), 3);
  EXPECT_FALSE(std::filesystem::exists(temp / "seen"));
}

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

// The program run-whole's tests run it on: a few tests that pass, and, as
// RUN_WHOLE_FIXTURE asks (a list of words), one that leaves a daemon running
// ("leave"), one that hangs ("hang"), one that crashes ("crash"), one that
// fails unless it is the first test of its process ("first"), and an end
// of the program that hangs after the tests ("hang-at-end").
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool asked(const std::string& word) {
  const char* words = std::getenv("RUN_WHOLE_FIXTURE");
  return words != nullptr && (" " + std::string(words) + " ").find(" " + word + " ") != std::string::npos;
}

int tests_begun = 0;

class HangingEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!asked("hang-at-end")) return;
    for (;;) ::pause();
  }
};
const auto* const kEnd = ::testing::AddGlobalTestEnvironment(new HangingEnd);

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { ++tests_begun; }
};

TEST_F(Fixture, PassesA) { EXPECT_EQ(1 + 1, 2); }
TEST_F(Fixture, PassesB) { EXPECT_EQ(2 + 2, 4); }
TEST_F(Fixture, PassesC) { EXPECT_EQ(3 + 3, 6); }

TEST_F(Fixture, LeavesADaemon) {
  if (!asked("leave")) return;
  // Its own session, its parent gone: what a daemon does.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    if (::fork() == 0) {
      ::execlp("sleep", "sleep", "1000", nullptr);
    }
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

TEST_F(Fixture, Hangs) {
  if (!asked("hang")) return;
  // What it had running when it was stopped is no fault of its own.
  if (::fork() == 0) {
    ::execlp("sleep", "sleep", "1000", nullptr);
    ::_exit(1);
  }
  for (;;) ::pause();
}

TEST_F(Fixture, Crashes) {
  if (asked("crash")) std::abort();
}

TEST_F(Fixture, FirstInItsProcess) {
  if (asked("first")) {
    EXPECT_EQ(tests_begun, 1) << "a test ran before this one";
  }
}

}  // namespace

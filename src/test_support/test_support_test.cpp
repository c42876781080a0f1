/*
 * Tries the shared helpers on the test process itself and on a scratch folder. Counts from /proc
 * are compared before and after one known change, since the absolute numbers depend on the test
 * runner.
 */
#include "test_support/test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(TestSupport, TempDirGoesAwayEvenWhenMadeUnwritable) {
  std::filesystem::path kept;
  {
    test_support::TempDir dir;
    kept = dir.path();
    test_support::write_file(dir / "a" / "b.txt", "x");
    ::chmod((dir / "a").c_str(), 0500);
    // Mode 0500 still lets the owner read b.txt, but deleting it needs write access to its folder,
    // which the destructor has to give back.
    EXPECT_EQ(test_support::read_file(dir / "a" / "b.txt"), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_FALSE(test_support::read_file(kept / "missing"));
}

TEST(TestSupport, StatusKibReadsAWholeFieldOfTheProcessStatus) {
  EXPECT_GT(test_support::status_kib(::getpid(), "VmRSS"), 0u);
  EXPECT_EQ(test_support::status_kib(::getpid(), "VmRS"), 0u) << "a field name is matched whole";
  EXPECT_EQ(test_support::status_kib(::getpid(), "NoSuchField"), 0u);
}

TEST(TestSupport, ThreadsAndDescriptorsAreCountedFromProc) {
  const size_t threads = test_support::thread_count(::getpid());
  const size_t descriptors = test_support::open_descriptors(::getpid());
  // Counts from inside the new thread, which is certainly alive at that moment.
  std::thread other([&] { EXPECT_EQ(test_support::thread_count(::getpid()), threads + 1); });
  other.join();
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Both counts include the descriptor opened for the listing, so the difference is fd alone.
  EXPECT_EQ(test_support::open_descriptors(::getpid()), descriptors + 1);
  ::close(fd);
}

TEST(TestSupport, ScopedEnvPutsTheOldValueBack) {
  ::setenv("KORVALE_TEST_SUPPORT_VAR", "old", 1);
  {
    test_support::ScopedEnv env("KORVALE_TEST_SUPPORT_VAR", std::nullopt);
    EXPECT_EQ(::getenv("KORVALE_TEST_SUPPORT_VAR"), nullptr);
  }
  EXPECT_STREQ(::getenv("KORVALE_TEST_SUPPORT_VAR"), "old");
  ::unsetenv("KORVALE_TEST_SUPPORT_VAR");
}

}  // namespace

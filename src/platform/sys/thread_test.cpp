/*
 * Checks thread names both through thread_name() and through what the kernel reports under /proc,
 * so a mistake shared by the setter and the getter would still show.
 */
#include "platform/sys/thread.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <future>

namespace sys {
namespace {

std::string comm_of_this_thread() {
  // The directory is named by the kernel's thread id, which gettid() gives, not by the pthread
  // handle.
  std::ifstream comm("/proc/self/task/" + std::to_string(::gettid()) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadName, IsCutToFifteenBytesAndSeenByTheKernel) {
  struct Case {
    std::string asked;
    std::string kept;
  };
  const Case cases[] = {
      {"korvaled-tick", "korvaled-tick"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"korvale-workspace-writer", "korvale-workspa"},
      // "ä" is two bytes at 14-15: cut before it, never through it.
      {"abcdefghijklmn\xc3\xa4xyz", "abcdefghijklmn"},
      {std::string("nul\0rest", 8), "nul"},
  };
  for (const auto& c : cases) {
    // A fresh thread for each case keeps the test runner's own name unchanged.
    std::thread([&] {
      set_thread_name(c.asked);
      EXPECT_EQ(thread_name(), c.kept);
      EXPECT_EQ(comm_of_this_thread(), c.kept);
    }).join();
  }
}

TEST(ThreadName, SpawnedThreadNamesItselfBeforeRunning) {
  std::promise<std::string> seen;
  // The name is read inside the body, which proves it was set first.
  std::thread worker = spawn_thread("korvale-test", [&] { seen.set_value(comm_of_this_thread()); });
  EXPECT_EQ(seen.get_future().get(), "korvale-test");
  worker.join();
}

}  // namespace
}  // namespace sys

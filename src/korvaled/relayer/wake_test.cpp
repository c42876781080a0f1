#include "korvaled/relayer/wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace korvaled::relayer {
namespace {

using namespace std::chrono_literals;

// A stop descriptor as a thread set has one: readable once stopped.
struct StopFd {
  StopFd() : fd(::eventfd(0, EFD_CLOEXEC)) {}
  ~StopFd() { ::close(fd); }
  void stop() const {
    const std::uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  int fd;
};

// The pauses are long enough that only a ring or the stop can end them.
TEST(RelayerWake, ARingCutsTheLongestPauseShortAndIsTakenOnce) {
  Wake wake;
  StopFd stop;
  wake.ring();
  wake.ring();  // two rings before the pause are one
  EXPECT_EQ(wake.wait(stop.fd, 0ms), Wake::End::Rung);
  EXPECT_EQ(wake.wait(stop.fd, 0ms), Wake::End::Elapsed);

  std::thread ringer([&] { wake.ring(); });
  EXPECT_EQ(wake.wait(stop.fd, std::chrono::hours(1)), Wake::End::Rung);
  ringer.join();
}

TEST(RelayerWake, TheStopEndsThePauseEvenWithARingWaiting) {
  Wake wake;
  StopFd stop;
  wake.ring();
  stop.stop();
  EXPECT_EQ(wake.wait(stop.fd, std::chrono::hours(1)), Wake::End::Stopped);
  EXPECT_EQ(wake.wait(stop.fd, std::chrono::hours(1)), Wake::End::Stopped);
}

}  // namespace
}  // namespace korvaled::relayer

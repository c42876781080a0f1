#include "korvaled/relayer/wake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace korvaled::relayer {

using Clock = std::chrono::steady_clock;

Wake::Wake() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wake::ring() {
  if (!event_.valid()) return;
  const std::uint64_t one = 1;
  // A full counter already holds a ring.
  (void)!::write(event_.get(), &one, sizeof one);
}

Wake::End Wake::wait(int stop_fd, std::chrono::milliseconds pause) {
  const auto deadline = Clock::now() + pause;
  for (;;) {
    const auto left =
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd entries[2] = {{stop_fd, POLLIN, 0}, {event_.get(), POLLIN, 0}};
    const int ready = ::poll(entries, event_.valid() ? 2 : 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    // A poll that cannot be made at all ends the pause as a tick would.
    if (ready < 0 && errno != EINTR) return End::Elapsed;
    if (ready > 0) {
      if (entries[0].revents != 0) return End::Stopped;
      std::uint64_t rings = 0;
      (void)!::read(event_.get(), &rings, sizeof rings);
      return End::Rung;
    }
    if (ready == 0 && Clock::now() >= deadline) return End::Elapsed;
  }
}

}  // namespace korvaled::relayer

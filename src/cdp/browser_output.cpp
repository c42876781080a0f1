/*
 * A reader thread loops in run(), adding what the pipe delivers to a bounded tail, while said()
 * copies that tail under the same mutex. The thread ends on end of stream, on an error or when the
 * destructor raises the eventfd. Its last act is to set the flag said() waits for.
 */
#include "cdp/browser_output.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/sys/thread.h"

namespace cdp {

std::unique_ptr<BrowserOutput> BrowserOutput::read(sys::Fd pipe) {
  sys::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::unique_ptr<BrowserOutput> output(new BrowserOutput(std::move(pipe), std::move(wake)));
  if (!output->wake_.valid()) {
    // With closed_ set and no thread running, said() returns an empty string at once instead of
    // waiting.
    output->closed_ = true;
    return output;
  }
  try {
    output->thread_ = sys::spawn_thread("korvale-browser-errors", [read = output.get()] { read->run(); });
  } catch (const std::system_error&) {
    output->closed_ = true;
  }
  return output;
}

BrowserOutput::~BrowserOutput() {
  if (wake_.valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void BrowserOutput::run() {
  char chunk[4096];
  for (;;) {
    pollfd ready[2] = {{pipe_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tested before the data, so a writer that keeps the pipe full cannot hold up the destructor's
    // join.
    if (ready[1].revents != 0) break;
    if (ready[0].revents == 0) continue;
    const ssize_t got = ::read(pipe_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    kept_.append(chunk, static_cast<std::size_t>(got));
    // 16384 bytes kept plus a full 4096-byte chunk make 20480, so the oldest 4096 go.
    if (kept_.size() > kKept) kept_.erase(0, kept_.size() - kKept);
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  closed_cv_.notify_all();
}

std::string BrowserOutput::said(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  closed_cv_.wait_for(lock, wait, [&] { return closed_; });
  return kept_;
}

}  // namespace cdp

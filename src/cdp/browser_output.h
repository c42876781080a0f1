#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sys/fd.h"

// What a browser writes on its standard error, read on a thread of its own
// for as long as anything of its group holds the pipe, so that the browser
// never blocks on it. The last kKept bytes are kept: when a launch fails,
// they say why in the browser's own words.
namespace cdp {

class BrowserOutput {
 public:
  static constexpr std::size_t kKept = 16 * 1024;

  // Starts reading the pipe's read end. A reader that cannot start its
  // thread closes the pipe: the browser then meets a broken pipe, as it
  // would with nothing to read its errors.
  static std::unique_ptr<BrowserOutput> read(sys::Fd pipe);
  // Stops the thread, waits for it and closes the pipe.
  ~BrowserOutput();
  BrowserOutput(const BrowserOutput&) = delete;
  BrowserOutput& operator=(const BrowserOutput&) = delete;

  // What was written, once every writer closed the pipe or `wait` is
  // over, whichever comes first.
  std::string said(std::chrono::milliseconds wait);

 private:
  BrowserOutput(sys::Fd pipe, sys::Fd wake) : pipe_(std::move(pipe)), wake_(std::move(wake)) {}
  void run();

  const sys::Fd pipe_;
  const sys::Fd wake_;  // eventfd: raised by the destructor
  std::mutex mutex_;
  std::condition_variable closed_cv_;
  std::string kept_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace cdp

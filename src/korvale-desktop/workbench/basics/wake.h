#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// The coalescing wake-up every background thread uses to get the main
// window's attention: a call sets a pending flag and, only when it was
// clear, hands one message to the UI thread. The UI clears the flag when it
// takes the message, so any number of calls between two turns cost one.
//
//   auto wake = std::make_shared<WakeSignal>();
//   wake->connect([&executor] { executor.post(...); });   // UI side
//   threads.spawn("job", [wake] { ...; (*wake)(); });       // any thread
namespace korvale_desktop::workbench {

class WakeSignal {
 public:
  // Any thread.
  void operator()();
  // UI thread: the message was taken; the next call sends again.
  void clear() { pending_.store(false); }
  // Where messages go; nullptr drops them from now on (the window is gone).
  void connect(std::function<void()> deliver);
  bool pending() const { return pending_.load(); }

 private:
  std::atomic<bool> pending_{false};
  std::mutex mu_;
  std::function<void()> deliver_;
};

using Wake = std::function<void()>;

}  // namespace korvale_desktop::workbench

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "korvale-desktop/desk/keychain_jobs/reply.h"
#include "platform/sys/channel.h"

// A keychain worker: one thread of its own per owner of secrets, started on
// the first job, that runs the owner's jobs one after another in the order
// they were queued. Keychain calls can take seconds (a locked collection, a
// service that does not answer), so no job ever runs on the caller's thread:
// `run` only queues and hands back the job's one-shot reply.
//
//   korvale_desktop::desk::keychain_jobs::Worker worker("agent-accounts-keychain");
//   auto reply = worker.run<std::string>([guard = std::move(guard)]() mutable {
//     ... keychain calls ...; guard.disarm(); return std::string("done");
//   });
//
// A job that throws is caught and logged ("a keychain job panicked") and the
// worker goes on with the next one. When the thread cannot be started, every
// `run` logs "keychain worker not running" and drops its job unrun. Either
// way the job's Unfinished guard runs its undo first and the reply then
// closes without a value.
namespace korvale_desktop::desk::keychain_jobs {

using Job = std::move_only_function<void()>;

// How a worker starts its thread: names it and runs `body` on it; none when
// no thread could be made. A seam, so that tests can refuse the thread.
using ThreadStart = std::function<std::optional<std::thread>(const std::string& name, std::function<void()> body)>;

// The system's threads, through sys::spawn_thread.
std::optional<std::thread> start_thread(const std::string& name, std::function<void()> body);

class Worker {
 public:
  explicit Worker(std::string name, ThreadStart start = start_thread);
  // Ends the thread once the jobs queued before have run, and waits for it:
  // its owner (start-up's services, a store, a test) keeps it past what its
  // jobs use.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  const std::string& name() const { return name_; }

  // Queues `job` (a callable giving a T) and gives its reply. Never waits
  // on the keychain; takes the worker's lock only for the send.
  template <typename T, typename F>
  Reply<T> run(F job) {
    auto [sender, reply] = reply_channel<T>();
    queue(Job(Task<T, F>{std::move(sender), std::move(job)}));
    return std::move(reply);
  }

 private:
  // The owner's job with the sender of its reply. The job is declared last
  // so that it goes first: a dropped job's undo has run by the time the
  // reply closes, and whoever waits on the reply sees the bookkeeping undone.
  template <typename T, typename F>
  struct Task {
    ReplySender<T> sender;
    F job;
    void operator()() { sender.send(job()); }
  };

  void queue(Job job);

  const std::string name_;
  const ThreadStart start_;
  std::mutex mutex_;
  bool started_ = false;
  std::shared_ptr<sys::Channel<Job>> jobs_;  // none: the thread could not start
  std::optional<std::thread> thread_;
};

}  // namespace korvale_desktop::desk::keychain_jobs

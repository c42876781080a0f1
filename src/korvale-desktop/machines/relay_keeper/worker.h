#pragma once

#include <functional>
#include <memory>
#include <string>

// A named thread that runs the jobs it is handed one at a time, and takes a
// job only while it waits for one: a periodic step whose worker is still
// busy skips its turn instead of queueing behind it, so renewals and passes
// never pile up.
//
//   relay_keeper::Worker worker("korvale-relay-lease");
//   if (!worker.offer([port] { (void)port.claim(); })) { /* busy: skipped */ }
//
// Copies share the thread. It ends once the last copy is gone, which waits
// for the job it runs, if any, and joins it. A worker whose thread could
// not be started drops every job unrun.
namespace korvale_desktop::machines::relay_keeper {

class Worker {
 public:
  using Job = std::function<void()>;

  explicit Worker(std::string name);

  // Hands `job` over without waiting; false (the job dropped) when the
  // thread is busy with an earlier one or is not running.
  bool offer(Job job) const;
  bool running() const { return sender_ != nullptr; }

 private:
  struct Channel;
  struct Sender;
  std::shared_ptr<Sender> sender_;
};

}  // namespace korvale_desktop::machines::relay_keeper

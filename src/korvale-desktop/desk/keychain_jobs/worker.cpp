#include "korvale-desktop/desk/keychain_jobs/worker.h"

#include <system_error>

#include "diag/logging.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::desk::keychain_jobs {
namespace {

constexpr std::string_view kLog = "korvale_desktop::keychain_jobs";

void job_loop(const std::string& name, const std::shared_ptr<sys::Channel<Job>>& jobs) {
  while (std::optional<Job> job = jobs->recv()) {
    try {
      (*job)();
    } catch (...) {
      diag::warn(kLog, "a keychain job panicked", {{"worker", name}});
    }
    // Dropped here, after the catch: an unwound job's guard undoes its
    // bookkeeping now.
    job.reset();
  }
}

}  // namespace

std::optional<std::thread> start_thread(const std::string& name, std::function<void()> body) {
  try {
    return sys::spawn_thread(name, std::move(body));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

Worker::Worker(std::string name, ThreadStart start) : name_(std::move(name)), start_(std::move(start)) {}

Worker::~Worker() {
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(mutex_);
    if (jobs_) jobs_->close();
    thread = std::move(thread_);
  }
  if (thread && thread->joinable()) thread->join();
}

void Worker::queue(Job job) {
  std::unique_lock lock(mutex_);
  if (!started_) {
    // Tried once: a worker whose thread could not start stays without one.
    started_ = true;
    auto jobs = std::make_shared<sys::Channel<Job>>();
    thread_ = start_(name_, [name = name_, jobs] { job_loop(name, jobs); });
    if (thread_) jobs_ = std::move(jobs);
  }
  if (jobs_ && jobs_->send(std::move(job))) return;
  lock.unlock();
  diag::warn(kLog, "keychain worker not running", {{"worker", name_}});
  // `job` goes at the end of this scope, unrun: its guard's undo runs, then
  // its reply closes.
}

}  // namespace korvale_desktop::desk::keychain_jobs

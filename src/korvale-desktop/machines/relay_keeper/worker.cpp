#include "korvale-desktop/machines/relay_keeper/worker.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::relay_keeper {

// A hand-over with no room: a job passes only to a thread that waits.
struct Worker::Channel {
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool closed = false;
  std::optional<Job> job;
};

// The sending end every copy of the worker shares, and the thread's owner;
// the last one closes the channel, which ends the thread after its job, and
// joins it (let go instead when that last copy goes on the thread itself).
struct Worker::Sender {
  Sender(std::shared_ptr<Channel> c, std::unique_ptr<sys::ThreadSet> t) : channel(std::move(c)), thread(std::move(t)) {}
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  std::shared_ptr<Channel> channel;
  std::unique_ptr<sys::ThreadSet> thread;
  ~Sender() {
    {
      std::lock_guard lock(channel->mutex);
      channel->closed = true;
    }
    channel->changed.notify_all();
    thread->join();
  }
};

Worker::Worker(std::string name) {
  auto channel = std::make_shared<Channel>();
  auto thread = std::make_unique<sys::ThreadSet>();
  const auto started = thread->spawn(std::move(name), [channel] {
    std::unique_lock lock(channel->mutex);
    channel->waiting = true;
    for (;;) {
      channel->changed.notify_all();
      channel->changed.wait(lock, [&] { return channel->job.has_value() || channel->closed; });
      channel->waiting = false;
      if (!channel->job) return;
      Job job = std::move(*channel->job);
      channel->job.reset();
      lock.unlock();
      job();
      // The job's captures go before the thread waits again.
      job = nullptr;
      lock.lock();
      channel->waiting = true;
    }
  });
  if (!started) return;
  // Ready before the first offer, so that a job handed over at once (the
  // first renewal of a new canvas) is not skipped.
  {
    std::unique_lock lock(channel->mutex);
    channel->changed.wait(lock, [&] { return channel->waiting; });
  }
  sender_ = std::make_shared<Sender>(std::move(channel), std::move(thread));
}

bool Worker::offer(Job job) const {
  if (!sender_) return false;
  Channel& channel = *sender_->channel;
  {
    std::lock_guard lock(channel.mutex);
    if (!channel.waiting || channel.job || channel.closed) return false;
    channel.job = std::move(job);
  }
  channel.changed.notify_all();
  return true;
}

}  // namespace korvale_desktop::machines::relay_keeper

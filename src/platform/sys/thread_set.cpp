#include "platform/sys/thread_set.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sys/fd.h"
#include "platform/sys/thread.h"

namespace sys {

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::thread thread;
  std::string name;
  bool ended = false;
  // Let go by join() on its own thread: that thread still marks the end.
  bool let_go = false;
};

}  // namespace

struct ThreadSet::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::list<Entry> entries;
  size_t running = 0;
  bool stopped = false;
  Fd stop_event{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};

  // Caller holds `mutex`. Moves the entries of threads that have ended to
  // `out`, to be joined without the lock.
  void take_ended(std::list<Entry>& out) {
    for (auto it = entries.begin(); it != entries.end();) {
      const auto next = std::next(it);
      if (it->ended) out.splice(out.end(), entries, it);
      it = next;
    }
  }
};

namespace {

void join_all(std::list<Entry>& entries) {
  for (auto& entry : entries) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

}  // namespace

ThreadSet::ThreadSet() : state_(std::make_shared<State>()) {}

ThreadSet::~ThreadSet() {
  stop();
  join();
}

std::expected<void, Error> ThreadSet::spawn(std::string name, std::move_only_function<void()> body) {
  std::list<Entry> ended;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return std::unexpected(Error::with_detail(ECANCELED, "no new threads: stopping"));
    state_->take_ended(ended);
    const auto entry = state_->entries.emplace(state_->entries.end());
    entry->name = name;
    try {
      // Started under the lock: the thread cannot mark its end before its
      // handle is stored.
      entry->thread = std::thread([state = state_, entry, name = std::move(name), body = std::move(body)]() mutable {
        set_thread_name(name);
        {
          auto run = std::move(body);
          run();
        }
        std::lock_guard end(state->mutex);
        entry->ended = true;
        --state->running;
        state->changed.notify_all();
      });
    } catch (const std::system_error& e) {
      state_->entries.erase(entry);
      return std::unexpected(Error::with_detail(e.code().value(), e.code().message()));
    }
    ++state_->running;
  }
  join_all(ended);
  return {};
}

int ThreadSet::stop_fd() const { return state_->stop_event.get(); }

bool ThreadSet::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void ThreadSet::stop() {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  state_->stopped = true;
  if (state_->stop_event.valid()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(state_->stop_event.get(), &one, sizeof one);
  }
}

bool ThreadSet::wait_idle_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_until(lock, deadline, [&] { return state_->running == 0; });
}

void ThreadSet::join() {
  const auto self = std::this_thread::get_id();
  for (;;) {
    std::list<Entry> taken;
    {
      std::lock_guard lock(state_->mutex);
      for (auto it = state_->entries.begin(); it != state_->entries.end();) {
        const auto next = std::next(it);
        if (it->thread.joinable() && it->thread.get_id() == self) {
          // Detached: a thread cannot join itself; it marks its own end.
          it->thread.detach();
          it->let_go = true;
        }
        // A thread that was let go still writes to its entry until it ends.
        if (!it->let_go || it->ended) taken.splice(taken.end(), state_->entries, it);
        it = next;
      }
    }
    if (taken.empty()) return;
    join_all(taken);
  }
}

std::vector<std::string> ThreadSet::join_until(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> let_go;
  {
    std::unique_lock lock(state_->mutex);
    const auto all_ended = [&] {
      return std::all_of(state_->entries.begin(), state_->entries.end(),
                         [](const Entry& e) { return e.ended || e.let_go; });
    };
    state_->changed.wait_until(lock, deadline, all_ended);
    for (auto& entry : state_->entries) {
      if (entry.ended || entry.let_go) continue;
      // Detached: past the owner's deadline it is let go and named to the caller.
      entry.thread.detach();
      entry.let_go = true;
      let_go.push_back(entry.name);
    }
  }
  join();
  return let_go;
}

size_t ThreadSet::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

bool stop_within(int stop_fd, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Looked at once at least, also when no time is given.
    const auto left =
        std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd entry{stop_fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    // Readable, or a descriptor that can no longer be waited on.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 && Clock::now() >= deadline) return false;
  }
}

bool readable_before_stop(int fd, int stop_fd) {
  for (;;) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(ready, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && ready[1].revents != 0) return false;
    // Readable, ended or failed: the read that follows tells which.
    return true;
  }
}

}  // namespace sys

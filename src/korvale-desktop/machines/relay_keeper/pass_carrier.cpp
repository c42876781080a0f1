/*
 * Runs passes one after another on a single thread that the first `carry` starts. `carry` fills
 * the one waiting slot, and `serve` empties it and runs the pass with the mutex released, so
 * neither `carry` nor `busy` waits for a running pass. The mutex guards what is inside the line
 * but not `line_` itself, so calls on one carrier must not overlap.
 */
#include "korvale-desktop/machines/relay_keeper/pass_carrier.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "diag/logging.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::machines::relay_keeper {

// The hand-over between the carrier and its thread: at most one pass runs
// and one waits for its turn.
struct PassCarrier::Line {
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false;
  bool closed = false;
  std::optional<Pass> next;
  // Declared last so that it joins the thread before the rest goes.
  sys::ThreadSet thread;

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return next.has_value() || closed; });
      // Checked before the slot, so closing wins over a waiting pass.
      if (closed) return;
      Pass pass = std::move(*next);
      next.reset();
      // Set under the same lock that emptied the slot; otherwise `busy` could answer false between
      // the two.
      running = true;
      lock.unlock();
      pass();
      // The pass's captures go before the next one is taken.
      pass = nullptr;
      lock.lock();
      running = false;
    }
  }
};

PassCarrier::PassCarrier(std::string thread_name) : thread_name_(std::move(thread_name)) {}

PassCarrier::~PassCarrier() {
  if (!line_) return;
  {
    std::lock_guard lock(line_->mutex);
    line_->closed = true;
    line_->next.reset();
  }
  line_->changed.notify_all();
  line_->thread.join();
}

PassCarrier::PassCarrier(PassCarrier&&) noexcept = default;

PassCarrier& PassCarrier::operator=(PassCarrier&& other) noexcept {
  if (this != &other) {
    // Takes the old line along, and its destructor waits for the old running pass and joins that
    // thread before the assignment returns.
    PassCarrier gone(std::move(*this));
    thread_name_ = std::move(other.thread_name_);
    line_ = std::move(other.line_);
  }
  return *this;
}

bool PassCarrier::carry(Pass pass, IfBusy if_busy) {
  if (!line_) {
    auto line = std::make_unique<Line>();
    // The thread keeps a raw pointer to the line, which stays valid when the carrier is moved
    // because the line lives on the heap.
    if (auto started = line->thread.spawn(thread_name_, [raw = line.get()] { raw->serve(); }); !started) {
      diag::warn("relay", "relay passes not started", {{"error", started.error()}});
      return false;
    }
    line_ = std::move(line);
  }
  {
    std::lock_guard lock(line_->mutex);
    const bool busy = line_->running || line_->next.has_value();
    if (busy && if_busy == IfBusy::Skip) return false;
    // Replaces a pass that was still waiting: of three asks made during one run, only the third is
    // run.
    line_->next = std::move(pass);
  }
  line_->changed.notify_all();
  return true;
}

bool PassCarrier::busy() const {
  if (!line_) return false;
  std::lock_guard lock(line_->mutex);
  return line_->running || line_->next.has_value();
}

}  // namespace korvale_desktop::machines::relay_keeper

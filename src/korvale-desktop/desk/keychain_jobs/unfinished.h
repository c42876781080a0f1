#pragma once

#include <functional>
#include <utility>

// The guard every keychain job carries: it holds the job's undo of the
// bookkeeping its owner did before queuing it (an "adding" marker, a
// removing entry, a pending key read). The job disarms it once it has done
// that bookkeeping itself; a job that is dropped unrun, or that unwinds
// from a throw, runs the undo as the guard goes.
//
//   korvale_desktop::desk::keychain_jobs::Unfinished guard([store] { store->clear_adding(); });
//   ... the job's work, then its own bookkeeping ...
//   guard.disarm();
namespace korvale_desktop::desk::keychain_jobs {

class Unfinished {
 public:
  explicit Unfinished(std::move_only_function<void()> undo) : undo_(std::move(undo)) {}
  Unfinished(Unfinished&& other) noexcept : undo_(std::exchange(other.undo_, nullptr)) {}
  Unfinished& operator=(Unfinished&&) = delete;
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  ~Unfinished() {
    if (!undo_) return;
    // An undo runs while a job is being dropped; nothing may escape it.
    try {
      undo_();
    } catch (...) {
    }
  }

  void disarm() { undo_ = nullptr; }
  bool armed() const { return static_cast<bool>(undo_); }

 private:
  std::move_only_function<void()> undo_;
};

}  // namespace korvale_desktop::desk::keychain_jobs

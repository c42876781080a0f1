#include "korvaled/bridges/task_writer.h"

#include "bridge_core/task_file.h"
#include "korvaled/bridges/layer_files.h"
#include "platform/sys/thread.h"

namespace korvaled::bridges {

TaskWriter::TaskWriter(std::optional<std::filesystem::path> path) : path_(std::move(path)) {
  if (path_) thread_ = sys::spawn_thread("korvaled-tasks", [this] { run(); });
}

TaskWriter::~TaskWriter() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;  // the loop writes what is pending first
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::expected<void, std::string> TaskWriter::save(const bridge_core::tasks::TaskStore& store) {
  if (!path_) return std::unexpected(std::string(kNoStateFolder));
  std::lock_guard lock(mutex_);
  if (closing_) return {};
  pending_ = store;
  ++handed_;
  changed_.notify_all();
  if (error_) return std::unexpected(*error_);
  return {};
}

std::expected<void, std::string> TaskWriter::flush() {
  if (!path_) return std::unexpected(std::string(kNoStateFolder));
  std::unique_lock lock(mutex_);
  const std::uint64_t target = handed_;
  changed_.wait(lock, [&] { return settled_ >= target || stopped_; });
  if (error_) return std::unexpected(*error_);
  return {};
}

bool TaskWriter::failing() const {
  std::lock_guard lock(mutex_);
  return error_.has_value();
}

void TaskWriter::close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (pending_) {
      pending_.reset();
      settled_ = handed_;
    }
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TaskWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return pending_.has_value() || closing_; });
    if (!pending_) {  // closing with nothing left
      stopped_ = true;
      changed_.notify_all();
      return;
    }
    auto store = std::move(*pending_);
    pending_.reset();
    const std::uint64_t upto = handed_;
    lock.unlock();
    auto written = write_text(*path_, bridge_core::tasks::to_text(store));
    lock.lock();
    if (written) {
      error_.reset();
    } else {
      error_ = written.error();
    }
    settled_ = upto;
    changed_.notify_all();
  }
}

}  // namespace korvaled::bridges

#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge_core/tasks.h"

// Saves one layer's task store without holding up its bridge. The bridge
// hands over its store after every change, under its lock, and goes on at
// once; a thread of the writer's own writes the newest store handed over
// (atomically, fsynced, readable by its owner only). Changes that come while
// a write is under way are written together by the next one.
//
// The bridge server answers an agent only after flush(): the answer that
// acknowledges a task is sent once a write holding that task has ended. A
// burst of asks from several agents thus costs about two writes instead of
// one each, and a task whose sender heard it was taken is on disk.
//
// A failed write is reported by the next save() and by failing(): the bridge
// then keeps its tasks marked changed, and its next tick hands them over
// again.
namespace korvaled::bridges {

inline constexpr std::string_view kNoStateFolder = "this workspace has no folder for bridge state";

class TaskWriter {
 public:
  // Without a path every save fails with kNoStateFolder.
  explicit TaskWriter(std::optional<std::filesystem::path> path);
  // Writes what was handed over, then stops.
  ~TaskWriter();
  TaskWriter(const TaskWriter&) = delete;
  TaskWriter& operator=(const TaskWriter&) = delete;

  // The saver of the layer's bridge server: takes a copy of the store. The
  // error is that of the last write that ended, if it failed.
  std::expected<void, std::string> save(const bridge_core::tasks::TaskStore& store);
  // Waits until every store handed over so far is written (or dropped by
  // close); the last write's error.
  std::expected<void, std::string> flush();
  // The last write failed and no later one succeeded.
  bool failing() const;
  // Drops what is not written yet, waits for a write under way and ends
  // the thread; later saves do nothing. For a layer whose files are about
  // to be deleted.
  void close();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  void run();

  const std::optional<std::filesystem::path> path_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<bridge_core::tasks::TaskStore> pending_;
  std::uint64_t handed_ = 0;   // stores handed over
  std::uint64_t settled_ = 0;  // of them, written or dropped
  std::optional<std::string> error_;
  bool closing_ = false;
  bool stopped_ = false;  // the thread has ended
  std::thread thread_;
};

}  // namespace korvaled::bridges

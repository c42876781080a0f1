#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/tasks/tasks.h"
#include "bridge_net/shared.h"
#include "korvaled/bridges/error/error.h"
#include "platform/sys/append_file.h"

// Keeps one layer's tasks on disk: the saver of its bridge server. Each save
// appends one line with what changed to the journal beside the tasks file
// (task_journal.h); a save whose change an answer confirms is flushed to
// disk before it returns, the others ride with the next flush. Rewriting the
// whole tasks file (a fold, after which the journal starts again) waits for
// the owner's periodic pass once the layer is quiet or the journal has grown,
// and happens on the answering path only when the journal is far past that.
// The journal keeps room reserved ahead of its last line, so that a flush
// writes the line alone and not the file's size as well.
//
// A save that fails leaves the files as they were: a line that could not be
// written whole or flushed is cut off again.
namespace korvaled::bridges {

inline constexpr std::string_view kNoStateFolder = "this workspace has no folder for bridge state";

// When the journal is folded into the tasks file.
struct FoldPolicy {
  std::chrono::milliseconds quiet{5000};  // at the owner's pass, after this long without a change
  size_t bytes = 1 << 20;                 // at the owner's pass, past this or the tasks file's size
  size_t hard_factor = 4;                 // at any save, past this many times that
};

class TaskWriter {
 public:
  // Without a path every save fails with kNoStateFolder (NoStateFolder). `found` is what
  // loading found of the journal; one it cannot go on with is replaced by
  // the first save's fold.
  TaskWriter(std::optional<std::filesystem::path> path, const bridge_core::tasks::JournalFound& found = {},
             FoldPolicy policy = {});
  // Flushes what was appended without a flush.
  ~TaskWriter();
  TaskWriter(const TaskWriter&) = delete;
  TaskWriter& operator=(const TaskWriter&) = delete;

  // The saver of the layer's bridge server.
  std::expected<void, Error> save(const bridge_core::tasks::TaskStore& store, const bridge_core::tasks::Change& change,
                                  bridge_net::server::SaveMode mode);
  // Folds the journal into the tasks file now when it has to be replaced.
  std::expected<void, Error> start(const bridge_core::tasks::TaskStore& store);
  // Flushes what was appended without a flush.
  std::expected<void, Error> flush();
  // Later saves do nothing: for a layer whose files are about to be deleted.
  void close();

  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::expected<void, Error> fold(const bridge_core::tasks::TaskStore& store);
  std::expected<void, Error> sync();
  size_t fold_bytes() const;
  // The error in words (Io), said once while saves keep failing.
  Error failed(const sys::Error& error);

  const std::optional<std::filesystem::path> path_;
  const std::filesystem::path journal_path_;
  const FoldPolicy policy_;
  std::mutex mutex_;
  std::optional<sys::AppendFile> journal_;  // none: the next save folds
  size_t tasks_bytes_ = 0;                  // of the tasks file as last written
  bool changes_ = false;                    // the journal holds changes
  bool unflushed_ = false;                  // appended since the last flush
  Clock::time_point last_change_ = Clock::now();
  bool failing_ = false;
  bool closed_ = false;
};

}  // namespace korvaled::bridges

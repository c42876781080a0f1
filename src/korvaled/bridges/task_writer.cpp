/*
 * Turns each save into either one appended journal line or a fold, which writes the whole store
 * and starts a new journal. An empty journal_ is the signal that the next save with a change must
 * fold, so the error paths recover by leaving it empty. The public methods take mutex_, while
 * fold, sync and failed expect it to be held already.
 */
#include "korvaled/bridges/task_writer.h"

#include <cerrno>
#include <system_error>

#include "bridge_core/tasks/task_journal.h"
#include "diag/logging.h"
#include "platform/sys/atomic_file.h"

namespace korvaled::bridges {

namespace {

namespace tasks = bridge_core::tasks;
using bridge_net::server::SaveMode;

constexpr std::string_view kTarget = "korvaled::bridges";

std::string words(const sys::Error& error) {
  if (error.code() == ENOSPC) return "the disk is full (" + error.text() + ")";
  if (error.code() == EDQUOT) return "the disk quota is used up (" + error.text() + ")";
  return error.text();
}

}  // namespace

TaskWriter::TaskWriter(std::optional<std::filesystem::path> path, const tasks::JournalFound& found, FoldPolicy policy)
    : path_(std::move(path)),
      journal_path_(path_ ? tasks::journal_path(*path_) : std::filesystem::path()),
      policy_(policy) {
  if (!path_) return;
  std::error_code ec;
  // A missing or unreadable tasks file counts as 0 bytes, which leaves policy_.bytes alone to set
  // the fold threshold.
  const auto size = std::filesystem::file_size(*path_, ec);
  tasks_bytes_ = ec ? 0 : static_cast<size_t>(size);
  if (!found.usable) return;
  // Opened at found.whole_bytes and not at the file's length, since the file can carry reserved
  // room behind its last line.
  auto journal = sys::AppendFile::open(journal_path_, found.whole_bytes, sys::Room::Reserved);
  if (!journal) {
    diag::warn(kTarget, "cannot go on with the bridge task journal; it is written anew",
               {{"path", journal_path_}, {"error", journal.error().text()}});
    return;
  }
  journal_ = std::move(*journal);
  changes_ = found.changes > 0;
}

TaskWriter::~TaskWriter() { (void)flush(); }

// Takes the whole store beside the change because any save may turn into a fold. An error means
// the change was not kept, so the caller must offer it again.
std::expected<void, Error> TaskWriter::save(const tasks::TaskStore& store, const tasks::Change& change, SaveMode mode) {
  std::lock_guard lock(mutex_);
  if (closed_) return {};
  if (!path_) return std::unexpected(Error::no_state_folder(std::string(kNoStateFolder)));
  if (!journal_ || journal_->broken()) {
    // Without a usable journal an empty change is no reason to write, except on the owner's pass,
    // which tries the fold again.
    if (change.empty() && mode != SaveMode::Idle) return {};
    return fold(store);
  }
  if (!change.empty()) {
    // Remembered so that a line whose flush fails can be cut off again; if the cut fails too, the
    // journal is dropped and the next save folds.
    const uint64_t before = journal_->size();
    if (auto appended = journal_->append(tasks::change_line(change)); !appended) {
      return std::unexpected(failed(appended.error()));
    }
    if (mode == SaveMode::Durable) {
      if (auto synced = journal_->sync(); !synced) {
        // Maybe on disk, maybe not: the caller hears it was not kept, so it must not be.
        if (!journal_->cut(before)) journal_.reset();
        return std::unexpected(failed(synced.error()));
      }
      unflushed_ = false;
    } else {
      unflushed_ = true;
    }
    changes_ = true;
    failing_ = false;
    last_change_ = Clock::now();
  }
  // Results are ignored here because the changes already stand in the journal and a later pass can
  // try again.
  if (mode == SaveMode::Idle) {
    if (unflushed_) (void)sync();
    const bool quiet = Clock::now() - last_change_ >= policy_.quiet;
    if (changes_ && (quiet || journal_->size() >= fold_bytes())) (void)fold(store);
  } else if (journal_->size() >= fold_bytes() * policy_.hard_factor) {
    // Already in the journal; a fold that fails leaves it only longer.
    (void)fold(store);
  }
  return {};
}

std::expected<void, Error> TaskWriter::start(const tasks::TaskStore& store) {
  std::lock_guard lock(mutex_);
  if (!path_ || closed_ || journal_) return {};
  return fold(store);
}

std::expected<void, Error> TaskWriter::flush() {
  std::lock_guard lock(mutex_);
  if (!journal_ || !unflushed_) return {};
  return sync();
}

void TaskWriter::close() {
  // Dropping the journal also leaves the destructor's flush nothing to do, so no write follows the
  // deletion of the files.
  std::lock_guard lock(mutex_);
  closed_ = true;
  journal_.reset();
}

std::expected<void, Error> TaskWriter::fold(const tasks::TaskStore& store) {
  const std::string text = tasks::to_text(store);
  const std::string hash = tasks::file_hash(text);
  if (journal_ && !journal_->broken()) {
    // Should the service stop between the two replacements below, this
    // journal is left beside the new tasks file; its last line then says
    // that the file holds all of it.
    auto marked = journal_->append(tasks::folded_line(hash));
    // The mark must be on disk before the tasks file is replaced; if it cannot be, the fold stops
    // with the old file untouched.
    if (marked) marked = journal_->sync();
    if (!marked) return std::unexpected(failed(marked.error()));
  }
  if (auto written = sys::write_private(*path_, text); !written) return std::unexpected(failed(written.error()));
  tasks_bytes_ = text.size();
  // Emptied before the new journal is started, so that a failure below leaves the writer in the
  // state that folds again.
  journal_.reset();
  changes_ = false;
  unflushed_ = false;
  failing_ = false;
  // The tasks are safe in the file; without a new journal the next save folds again.
  const std::string first = tasks::follows_line(hash);
  if (auto started = sys::write_private(journal_path_, first); !started) {
    diag::warn(kTarget, "could not start the bridge task journal", {{"error", words(started.error())}});
    return {};
  }
  auto journal = sys::AppendFile::open(journal_path_, first.size(), sys::Room::Reserved);
  if (!journal) {
    diag::warn(kTarget, "could not open the bridge task journal", {{"error", words(journal.error())}});
    return {};
  }
  journal_ = std::move(*journal);
  return {};
}

std::expected<void, Error> TaskWriter::sync() {
  if (auto synced = journal_->sync(); !synced) return std::unexpected(failed(synced.error()));
  unflushed_ = false;
  return {};
}

// With the default policy a 300 KiB tasks file gives 1 MiB, and 4 MiB for the limit at any save; a
// 3 MiB file gives 3 MiB and 12 MiB.
size_t TaskWriter::fold_bytes() const { return std::max(policy_.bytes, tasks_bytes_); }

Error TaskWriter::failed(const sys::Error& error) {
  std::string text = words(error);
  // Warns for the first failure in a row only; a later append or fold that succeeds clears
  // failing_.
  if (!failing_) diag::warn(kTarget, "could not persist bridge state", {{"path", *path_}, {"error", text}});
  failing_ = true;
  return Error::io(std::move(text));
}

}  // namespace korvaled::bridges

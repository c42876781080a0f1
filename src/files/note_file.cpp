/*
 * Reads and replaces one note at a time under a lock kept for its path, within this process only.
 * Both read() and write() take a NoteLocks::Held first and then call read_unlocked(), which takes
 * no lock itself: a second Held for the same path on one thread would wait for itself forever.
 */
#include "files/note_file.h"

#include <condition_variable>
#include <map>
#include <mutex>

#include "files/revision.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace files::note_file {

namespace {

constexpr std::string_view kTheNote = "the note";

FilesError too_large() { return FilesError::too_large(std::string(kTheNote), "512 KiB"); }

// Locks by note path; an entry lives while someone holds or waits for it.
class NoteLocks {
 public:
  class Held {
   public:
    Held(NoteLocks& owner, std::string key) : owner_(owner), key_(std::move(key)) { owner_.take(key_); }
    ~Held() { owner_.give_back(key_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    NoteLocks& owner_;
    std::string key_;
  };

 private:
  struct Entry {
    bool held = false;
    int waiting = 0;
  };

  void take(const std::string& key) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[key];
    // Counted before the wait so that give_back() keeps the entry this reference points to. If A
    // holds and B waits, waiting is 1: A's release clears held but leaves the entry, B takes it,
    // and B's release, with waiting 0, erases it.
    ++entry.waiting;
    changed_.wait(lock, [&] { return !entry.held; });
    --entry.waiting;
    entry.held = true;
  }

  void give_back(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    it->second.held = false;
    if (it->second.waiting == 0) entries_.erase(it);
    // One condition variable serves all paths, so everyone is woken: notify_one could pick a
    // waiter for another note, and the right one would sleep on.
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;
};

NoteLocks& locks() {
  static NoteLocks instance;
  return instance;
}

std::expected<NoteText, FilesError> read_unlocked(const std::filesystem::path& file) {
  auto bytes = store::read_file(file);
  if (!bytes) return std::unexpected(io(bytes.error()));
  // A missing file has an empty revision, while an existing empty file gets the revision of "", so
  // a writer can tell them apart.
  if (!*bytes) return NoteText{};
  if (!text::is_valid_utf8(**bytes)) return std::unexpected(FilesError::not_text(std::string(kTheNote)));
  std::string tag = revision(**bytes);
  return NoteText{std::move(**bytes), std::move(tag)};
}

}  // namespace

std::expected<NoteText, FilesError> read(const std::filesystem::path& file) {
  NoteLocks::Held held(locks(), store::path_key(file));
  auto note = read_unlocked(file);
  if (note && note->content.size() > kNoteLimit) return std::unexpected(too_large());
  return note;
}

std::expected<WriteOutcome, FilesError> write(const std::filesystem::path& file, std::string_view content,
                                              const std::optional<std::string>& expected) {
  if (content.size() > kNoteLimit) return std::unexpected(too_large());
  NoteLocks::Held held(locks(), store::path_key(file));
  // The comparison reads the present note, so one that is not UTF-8 fails here with NotText; a
  // write without a revision skips this and replaces it.
  if (expected) {
    auto current = read_unlocked(file);
    if (!current) return std::unexpected(current.error());
    if (current->revision != *expected) return Conflict{};
  }
  if (auto written = sys::write_private(file, content); !written) return std::unexpected(io(written.error()));
  return Written{revision(content)};
}

}  // namespace files::note_file

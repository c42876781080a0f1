#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_core/tasks/tasks.h"
#include "platform/json/error.h"
#include "platform/sys/error.h"

// The tasks file of a layer: the store as one pretty-printed JSON object
// (two-space indent, no final newline) with "records", "outbox", "inbox" and
// "requests", always all four. The host service keeps it in its bridge state
// folder, with the journal of the changes since it was last written beside
// it (task_journal.h).
//
// A file that exists but cannot be used is never written over: loading
// moves it aside first, so its tasks can still be recovered by hand.
namespace bridge_core::tasks {

std::string to_text(const TaskStore& store);
std::expected<TaskStore, json::Error> from_text(std::string_view text);

// What loading found of the journal.
struct JournalFound {
  // It follows the tasks file as read and every line of it was applied:
  // saves may go on appending to it after its first `whole_bytes` (a line
  // cut short by a crash follows them).
  bool usable = false;
  size_t whole_bytes = 0;
  size_t changes = 0;  // change lines applied
  // Where a journal that could not be used was moved, and why.
  std::optional<std::filesystem::path> set_aside;
  std::optional<std::string> problem;
};

struct Loaded {
  TaskStore store;
  // Where an unreadable file was moved: "<name>.unreadable-<secs>.bak".
  std::optional<std::filesystem::path> set_aside;
  // Why it could not be used (the reader's or the file system's words).
  std::optional<std::string> problem;
  JournalFound journal;
};

// Reads the file, then applies its journal. A missing file gives an empty
// store. A file that cannot be read or parsed is renamed aside (`now_secs`
// names the copy) and an empty store is given with the reason; its journal,
// if any, goes aside too. A journal that does not follow the file or has a
// line that does not read is renamed aside the same way (the changes before
// that line are kept); one whose every change is already in the file is
// removed. Only when a rename fails is the answer an error, and then nothing
// may be saved at `path`.
std::expected<Loaded, std::string> load_file(const std::filesystem::path& path, uint64_t now_secs);

// Replaces the file atomically with to_text(store). The journal is not
// touched.
std::expected<void, sys::Error> save_file(const std::filesystem::path& path, const TaskStore& store);

}  // namespace bridge_core::tasks

#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_core/tasks/task_changes.h"
#include "bridge_core/tasks/tasks.h"
#include "platform/json/json.h"

// The journal beside a layer's tasks file ("<name>.tasks.journal" beside
// "<name>.tasks.json"): what changed since the tasks file was last written
// whole, one line of compact JSON per save, appended (and flushed to disk
// before anybody is told of the change) instead of rewriting the file.
//
//   {"follows":"<hash>"}       the first line: the tasks file it continues
//   {"change":{...}}           one save's changes (task_changes.h)
//   {"folded":"<hash>"}        the lines above are in a tasks file with this hash
//
// The journal ends at its first zero byte, if it has one: its writer may
// reserve room ahead of the last line, which reads as zeros (no line holds
// one; JSON escapes it).
//
// A hash is file_hash() of a tasks file's bytes. The tasks file itself keeps
// its form, so older code still reads it (without what the journal added).
namespace bridge_core::tasks {

// The journal beside this tasks file.
std::filesystem::path journal_path(const std::filesystem::path& tasks_file);

// 16 lower-case hex digits (64-bit FNV-1a) naming a tasks file's content.
std::string file_hash(std::string_view bytes);

// The lines, each with its newline.
std::string follows_line(std::string_view tasks_hash);
std::string change_line(const Change& change);
std::string folded_line(std::string_view tasks_hash);

struct Replayed {
  enum class Outcome {
    Applied,     // it follows this tasks file: its changes were applied, and appending may go on
    Empty,       // no whole line yet
    Folded,      // everything in it is in this tasks file already
    Stale,       // it follows another tasks file: nothing was applied
    Unreadable,  // a line does not read: the changes before it were applied
  };
  Outcome outcome = Outcome::Empty;
  size_t whole_bytes = 0;  // up to the end of the last line with its newline
  size_t changes = 0;      // change lines applied
  std::optional<std::string> problem;
};

// Applies the journal's changes, in order, to `store`, which was read from
// the tasks file whose bytes have the hash `tasks_hash`. A last line without
// its newline was cut short by a crash while being appended: it never
// counted and is left out. Never fails on any bytes.
Replayed replay(std::string_view journal, std::string_view tasks_hash, TaskStore& store);

// One line as read.
struct JournalLine {
  std::optional<std::string> follows;
  std::optional<std::string> folded;
  std::optional<Change> change;
  friend bool operator==(const JournalLine&, const JournalLine&) = default;
};

}  // namespace bridge_core::tasks

template <>
struct json::Describe<bridge_core::tasks::JournalLine> {
  using T = bridge_core::tasks::JournalLine;
  static constexpr auto record = json::record<T>(
      "JournalLine", json::field("follows", &T::follows, json::OmitAbsent),
      json::field("folded", &T::folded, json::OmitAbsent), json::field("change", &T::change, json::OmitAbsent));
  static std::optional<std::string> check(const T& line) {
    const int kinds = int(line.follows.has_value()) + int(line.folded.has_value()) + int(line.change.has_value());
    if (kinds != 1) return "a journal line holds exactly one of `follows`, `folded` and `change`";
    return std::nullopt;
  }
};

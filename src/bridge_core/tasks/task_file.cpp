/*
 * Loads a layer's tasks in two steps: the tasks file is parsed into a store, then the journal
 * beside it is replayed on top. The file's exact bytes are kept between the steps, because their
 * hash tells whether the journal belongs to them. Whatever cannot be used is renamed aside and the
 * reason recorded in Loaded, while a failed rename ends the load with an error. Saving writes the
 * whole store and leaves the journal alone.
 */
#include "bridge_core/tasks/task_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "bridge_core/tasks/task_journal.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace bridge_core::tasks {
namespace {

// A name beside the file that nothing else uses yet.
std::filesystem::path aside_name(const std::filesystem::path& path, uint64_t now_secs) {
  const std::string stem = path.filename().string() + ".unreadable-" + std::to_string(now_secs);
  for (unsigned n = 0;; ++n) {
    auto candidate = path.parent_path() / (stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".bak");
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name. A
    // second file moved aside in the same second gets "-1" before ".bak".
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)) || n >= 1000) return candidate;
  }
}

// Renames the file aside; the new name, or the error in words.
std::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path, uint64_t now_secs,
                                                             std::string_view what, std::string_view problem) {
  const auto aside = aside_name(path, now_secs);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    return std::unexpected("could not move the unreadable " + std::string(what) + " " + path.string() + " aside (" +
                           ec.message() + "): " + std::string(problem));
  }
  return aside;
}

// Applies the journal beside `path` to `loaded`, whose tasks file's bytes
// were `bytes` (nothing: no file, or one that could not be used).
std::expected<void, std::string> read_journal(const std::filesystem::path& path,
                                              const std::optional<std::string>& bytes, uint64_t now_secs,
                                              Loaded& loaded) {
  const auto journal = journal_path(path);
  auto text = store::read_file(journal);
  // Reading has three results: an error, success without a value when there is no file, and the
  // text.
  if (text && !*text) return {};  // no journal
  auto& found = loaded.journal;
  if (!text) {
    found.problem = text.error().text();
  } else if (!bytes) {
    found.problem = "its tasks file could not be used";
  } else {
    const auto replayed = replay(**text, file_hash(*bytes), loaded.store);
    // Set before the outcome is looked at, so the count is also there for a journal that is then
    // moved aside.
    found.changes = replayed.changes;
    switch (replayed.outcome) {
      case Replayed::Outcome::Applied:
        found.usable = true;
        found.whole_bytes = replayed.whole_bytes;
        return {};
      case Replayed::Outcome::Empty:
        // Leaves `usable` false and the journal where it is, with no problem reported.
        return {};
      case Replayed::Outcome::Folded: {
        std::error_code ignored;
        // Failing to delete it does not fail the load.
        std::filesystem::remove(journal, ignored);
        return {};
      }
      case Replayed::Outcome::Stale:
      case Replayed::Outcome::Unreadable:
        found.problem = replayed.problem;
        break;
    }
  }
  // Reached only with `problem` set: by a read error, an unusable tasks file, or a stale or
  // unreadable journal.
  auto aside = move_aside(journal, now_secs, "tasks journal", *found.problem);
  if (!aside) return std::unexpected(aside.error());
  found.set_aside = std::move(*aside);
  return {};
}

}  // namespace

std::string to_text(const TaskStore& store) { return json::write_pretty(store); }

std::expected<TaskStore, json::Error> from_text(std::string_view text) { return json::read<TaskStore>(text); }

std::expected<Loaded, std::string> load_file(const std::filesystem::path& path, uint64_t now_secs) {
  Loaded loaded;
  // Stays unset when the tasks file fails to read or parse, which makes read_journal() set the
  // journal aside instead of replaying it onto an empty store.
  std::optional<std::string> usable_bytes;
  auto bytes = store::read_file(path);
  if (bytes && !*bytes) {
    usable_bytes = std::string();  // no file yet: a journal may still follow the empty start
  } else if (bytes) {
    auto store = from_text(**bytes);
    if (store) {
      loaded.store = std::move(*store);
      usable_bytes = std::move(**bytes);
    } else {
      loaded.problem = store.error().text();
    }
  } else {
    loaded.problem = bytes.error().text();
  }
  if (loaded.problem) {
    auto aside = move_aside(path, now_secs, "tasks file", *loaded.problem);
    // Returns before the journal is touched, so both files stay in place when the rename fails.
    if (!aside) return std::unexpected(aside.error());
    loaded.set_aside = std::move(*aside);
  }
  if (auto journal = read_journal(path, usable_bytes, now_secs, loaded); !journal) {
    return std::unexpected(journal.error());
  }
  return loaded;
}

std::expected<void, sys::Error> save_file(const std::filesystem::path& path, const TaskStore& store) {
  return sys::write_private(path, to_text(store));
}

}  // namespace bridge_core::tasks

#include "bridge_core/tasks/task_journal.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace bridge_core::tasks {

std::filesystem::path journal_path(const std::filesystem::path& tasks_file) {
  auto path = tasks_file;
  path.replace_extension(".journal");
  return path;
}

std::string file_hash(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return fmt::format("{:016x}", hash);
}

std::string follows_line(std::string_view tasks_hash) {
  return json::write(JournalLine{std::string(tasks_hash), std::nullopt, std::nullopt}) + "\n";
}

std::string change_line(const Change& change) { return "{\"change\":" + json::write(change) + "}\n"; }

std::string folded_line(std::string_view tasks_hash) {
  return json::write(JournalLine{std::nullopt, std::string(tasks_hash), std::nullopt}) + "\n";
}

Replayed replay(std::string_view journal, std::string_view tasks_hash, TaskStore& store) {
  Replayed out;
  // The room the writer reserves ahead of its last line reads as zero bytes.
  journal = journal.substr(0, journal.find('\0'));
  out.whole_bytes = journal.rfind('\n') == std::string_view::npos ? 0 : journal.rfind('\n') + 1;
  std::string_view whole = journal.substr(0, out.whole_bytes);
  if (whole.empty()) return out;

  std::vector<std::string_view> lines;
  while (!whole.empty()) {
    const size_t end = whole.find('\n');
    lines.push_back(whole.substr(0, end));
    whole.remove_prefix(end + 1);
  }
  const auto unreadable = [&](size_t number, std::string why) {
    out.outcome = Replayed::Outcome::Unreadable;
    out.problem = fmt::format("line {}: {}", number, why);
  };

  auto first = json::read<JournalLine>(lines.front());
  if (!first || !first->follows) {
    unreadable(1, first ? "the first line must say which tasks file it follows" : first.error().text());
    return out;
  }
  if (*first->follows != tasks_hash) {
    // A journal left behind by a fold that had written the tasks file but
    // not yet started a new journal ends with the fold's mark.
    auto last = json::read<JournalLine>(lines.back());
    if (last && last->folded && *last->folded == tasks_hash) {
      out.outcome = Replayed::Outcome::Folded;
    } else {
      out.outcome = Replayed::Outcome::Stale;
      out.problem = "it follows another version of the tasks file";
    }
    return out;
  }

  std::vector<Change> changes;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto line = json::read<JournalLine>(lines[i]);
    if (!line) {
      unreadable(i + 1, line.error().text());
      break;
    }
    if (line->follows) {
      unreadable(i + 1, "only the first line may say which tasks file it follows");
      break;
    }
    // A fold's mark in the middle: the fold stopped before the tasks file was replaced.
    if (line->change) changes.push_back(std::move(*line->change));
  }
  store.apply(changes);
  out.changes = changes.size();
  if (!out.problem) out.outcome = Replayed::Outcome::Applied;
  return out;
}

}  // namespace bridge_core::tasks

/*
 * Turns a scanner's progress into one JSON document and back, and forgets files that have left the
 * disk. Writing checks the paths and times first, then puts out each root with its four parser
 * states, followed by the files. Reading parses the document and checks its version before it
 * touches the scanner, so a refused one changes nothing; only then are roots and files merged into
 * what is there and `since` set. `roots`, `claude`, `gemini`, `copilot` and `codex` share one
 * index per root throughout.
 */
#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/text/utf8.h"
#include "usage/scan/saved_state.h"
#include "usage/scan/scanner.h"
#include "usage/scan/scrub.h"
#include "usage/words/words.h"

namespace usage::scan {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kVersion = 1;
// Taken off the saved time on resuming, so that `since` lies a little before the moment of the
// save.
constexpr int64_t kResumeSlackMs = 2000;

}  // namespace

std::expected<std::string, Error> Scanner::cursors(int64_t saved_ms) const {
  // Checked before a byte is written, so a fault gives no partial document.
  for (const Root& root : roots) {
    if (!text::is_valid_utf8(root.dir.native())) return std::unexpected(Error::path_not_utf8());
  }
  // Pointers into `files`; they stay good because nothing alters the map before the writing below
  // ends.
  std::vector<std::pair<const fs::path*, const FileState*>> sorted;
  sorted.reserve(files.size());
  for (const auto& [path, state] : files) {
    if (!text::is_valid_utf8(path.native())) return std::unexpected(Error::path_not_utf8());
    if (state.last && state.last->second.secs < 0) return std::unexpected(Error::before_epoch());
    sorted.emplace_back(&path, &state);  // the map's order is already by component
  }

  std::string out;
  out.reserve(128);
  json::Writer w(out);
  w.begin_object();
  w.key("version");
  w.integer(uint64_t{kVersion});
  w.key("saved_ms");
  w.integer(saved_ms);
  w.key("roots");
  w.begin_array();
  for (size_t i = 0; i < roots.size(); ++i) {
    w.begin_object();
    w.key("agent");
    json::write_to(w, roots[i].agent);
    w.key("dir");
    json::write_to(w, roots[i].dir);
    w.key("account");
    json::write_to(w, roots[i].account);
    w.key("claude");
    json::write_to(w, claude[i]);
    w.key("gemini");
    json::write_to(w, gemini[i]);
    w.key("copilot");
    json::write_to(w, copilot[i]);
    w.key("codex");
    json::write_to(w, codex[i]);
    w.end_object();
  }
  w.end_array();
  w.key("files");
  w.begin_array();
  for (const auto& [path, state] : sorted) {
    w.begin_array();
    json::write_to(w, *path);
    json::write_to(w, *state);
    w.end_array();
  }
  w.end_array();
  w.end_object();
  return out;
}

std::expected<int64_t, Error> Scanner::resume(std::string_view document) {
  auto saved = json::read<CursorsSaved>(document);
  if (!saved) return std::unexpected(Error::unreadable(std::move(saved.error())));
  if (saved->version != kVersion) return std::unexpected(Error::other_version(saved->version));

  for (RootSaved& root : saved->roots) {
    // Stays at the size when no root matches, which is also the index that the root added below
    // gets. Roots added in earlier rounds are searched too, so of two saved entries for one agent
    // and folder the later one's states win.
    size_t at = roots.size();
    for (size_t i = 0; i < roots.size(); ++i) {
      if (roots[i].agent == root.agent && same_path(roots[i].dir, root.dir)) {
        at = i;
        break;
      }
    }
    if (at == roots.size()) add_root(Root{root.agent, root.dir, root.account});
    for (auto& [session, sample] : root.claude.last) scrub_detail(sample.detail);
    claude[at] = std::move(root.claude);
    gemini[at] = std::move(root.gemini);
    copilot[at] = std::move(root.copilot);
    codex[at] = std::move(root.codex);
  }
  for (FileSaved& file : saved->files) {
    scrub_codex(file.state.codex);
    if (file.state.copilot && file.state.copilot->version) {
      file.state.copilot->version = words::version(*file.state.copilot->version);
    }
    // A place past what was consumed cannot be where reading goes on.
    if (file.state.frame.decoded > file.state.offset) file.state.frame = FramePlace{};
    // Has to come before the next line, which moves the path away.
    live_.erase(file.path);
    files.insert_or_assign(std::move(file.path), std::move(file.state));
  }
  const int64_t ms = saved->saved_ms;
  // Never before the epoch, nor past what the clock can count (a saved time
  // some centuries ahead would overflow it).
  constexpr int64_t kClockMaxMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::duration::max()).count();
  // Comparing first keeps the subtraction from overflowing for the lowest int64. A saved 1500
  // gives 0, and 5000 gives 3000.
  const int64_t cutoff_ms = ms <= kResumeSlackMs ? 0 : std::min(ms - kResumeSlackMs, kClockMaxMs);
  since = std::chrono::system_clock::time_point(std::chrono::milliseconds(cutoff_ms));
  return ms;
}

size_t Scanner::drop_gone_files(std::chrono::system_clock::time_point cutoff) {
  size_t dropped = 0;
  for (auto it = files.begin(); it != files.end();) {
    // The link itself is asked, not its target, so a dangling link counts as present. Errors land
    // in `ec` instead of being thrown.
    std::error_code ec;
    // Only a file that is surely missing; one we may not look at stays.
    bool gone = fs::symlink_status(it->first, ec).type() == fs::file_type::not_found;
    // A file with no recorded time counts as old. The sum is cast because the clock may tick more
    // coarsely than nanoseconds.
    bool old = !it->second.last ||
               std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   std::chrono::seconds(it->second.last->second.secs) +
                   std::chrono::nanoseconds(it->second.last->second.nanos))) < cutoff;
    if (gone && old) {
      // The key is still needed here; the erase below destroys it.
      live_.erase(it->first);
      it = files.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  return dropped;
}

}  // namespace usage::scan

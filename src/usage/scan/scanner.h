#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "usage/claude/parser.h"
#include "usage/error.h"
#include "usage/codex/codex.h"
#include "usage/copilot/copilot.h"
#include "usage/gemini/gemini.h"
#include "usage/sample/record.h"
#include "usage/scan/decompress.h"
#include "usage/scan/paths.h"
#include "usage/scan/roots.h"

// The transcript scanner: finds the agents' transcript files below its roots
// and, on every scan, reads only what was appended since the last one,
// handing each new complete line to its agent's parser.
//
//   usage::scan::Scanner scanner(usage::scan::default_roots(home, env));
//   scanner.since = std::chrono::system_clock::now() - std::chrono::hours(24 * 8);
//   for (usage::Record& r : scanner.scan()) meter.record(std::move(r));
//
// Threads: a scanner is used by one thread at a time and holds no lock; the
// parsers inside it belong to that thread.
namespace usage::scan {

// Decoded bytes per scan over all compressed files (those a decoder skips
// on its way to where reading goes on included), the most compressed bytes
// taken from one of them, and the most bytes read from one plain file in
// one scan (also the longest line taken whole).
inline constexpr uint64_t kScanBudget = uint64_t{64} << 20;
// Compressed files whose decoder is kept between scans, part way through a
// frame (cut off by the budget, or waiting for the rest of the frame to be
// written); another one beyond these starts again from its frame place.
inline constexpr size_t kLiveDecoders = 4;
// Every tenth scan, starting with the first, looks at every file again.
inline constexpr uint64_t kFullPassEvery = 10;
// A file untouched for longer than this is cold: quick passes skip it while
// it is unchanged.
inline constexpr std::chrono::seconds kColdAfter{3600};

// A file last seen changing less than this long ago is hot: `changed_since`
// looks at it again between passes; so it does at a folder that changed
// within kHotFolderFor, and at every root and the folders just below it.
inline constexpr std::chrono::minutes kHotFor{10};
inline constexpr std::chrono::hours kHotFolderFor{24};

// The host forgets a file that is gone once it was last seen changing this
// long ago (drop_gone_files), and prunes the Claude parsers' calls and
// sessions older than this (forget_before) before every pass.
inline constexpr std::chrono::hours kKeepStateFor{24 * 8};

// The read progress of one transcript file.
struct FileState {
  // Consumed so far: a byte offset, or for a compressed file an offset in its
  // decoded text.
  uint64_t offset = 0;
  codex::CodexParser codex;                     // used by Codex files only
  std::optional<gemini::ChatFile> gemini;       // made when the first line is handed over
  std::optional<copilot::SessionFile> copilot;  // made when the first line is handed over
  // The size and modification time when last read (saved as "seen").
  std::optional<std::pair<uint64_t, FileTime>> last;
  // For a compressed file first met under a lower time bound: records
  // before it are dropped, since its decoded text is read from the start.
  std::optional<int64_t> since_ms;
  // When last decoded to a stop other than the cap; never saved.
  std::optional<std::chrono::steady_clock::time_point> decoded_at;
  // For a compressed file: the frame place at or before `offset` where
  // decoding starts again when no decoder was kept (after a restart, say),
  // so that only the frames from there are decoded afresh.
  FramePlace frame;
};

class Scanner {
 public:
  explicit Scanner(std::vector<Root> roots = {});

  // Sets the lower time bound and gives the scanner back.
  Scanner& cutoff(std::chrono::system_clock::time_point at) {
    since = at;
    return *this;
  }

  // Appends the root with fresh parser states, unless a root of the same
  // agent over an equal folder is present (the account is not compared).
  // Whether it was appended.
  bool add_root(Root root);

  // Drops old calls and sessions from every root's Claude parser.
  void forget_before(int64_t cutoff_ms);

  // The saved form of the whole state (roots with their parser states,
  // files by path), stamped with `saved_ms`. Fails, giving no document, when
  // a path is not valid UTF-8 or a file time lies before 1970.
  std::expected<std::string, Error> cursors(int64_t saved_ms) const;

  // Applies a saved document: matching roots and files take the saved
  // states (cleaned by the word rules), other saved roots are added, and the
  // lower bound becomes two seconds before the saving. Gives the document's
  // `saved_ms`; on any fault (Unreadable, OtherVersion) nothing changes.
  std::expected<int64_t, Error> resume(std::string_view document);

  // Forgets the files that are gone and were last seen changing before
  // `cutoff`, so the saved state does not grow with every file ever met.
  // Gives how many were dropped.
  size_t drop_gone_files(std::chrono::system_clock::time_point cutoff);

  // Whether a hot file (one the scanner read that changed within kHotFor
  // of `now`) has changed since it was last read, or a hot folder since the
  // last pass listed it (a new transcript, a root that appeared): one
  // lstat each, so a caller waiting for its next pass can look every
  // second and scan at once when an agent wrote a call.
  bool changed_since(std::chrono::system_clock::time_point now) const;

  // One pass: the new records, by root, then file path, then line. Never
  // fails; what cannot be read now is tried again next time. Files are
  // opened without waiting and without following a link, and only a
  // regular file is read.
  std::vector<Record> scan();

  // With `undoable` set, a pass can be taken back until the next one
  // begins: a caller that could not keep a pass's records undoes it, and
  // the next pass reads the same lines again with the same parser states.
  // undo_pass() puts the files and parser states the pass changed back as
  // they were before it; keep_pass() lets that copy go.
  void undo_pass();
  void keep_pass();
  bool pass_pending() const { return undo_.has_value(); }
  // The saved form of the state as it was before a pending pass (as
  // cursors() when none is pending).
  std::expected<std::string, Error> cursors_before_pass(int64_t saved_ms);

  // The state, public under the names the saved form uses.
  std::vector<Root> roots;
  std::vector<claude::ClaudeParser> claude;  // one per root, same index
  std::vector<gemini::GeminiParser> gemini;
  std::vector<copilot::CopilotParser> copilot;
  std::vector<std::unordered_set<uint64_t>> codex;  // counted Codex call keys per root
  std::chrono::steady_clock::duration retry = std::chrono::seconds(60);
  std::optional<std::chrono::system_clock::time_point> since;  // lower time bound for files met first
  std::map<std::filesystem::path, FileState, PathLess> files;
  uint64_t passes = 0;
  uint64_t budget = kScanBudget;  // decoded bytes still allowed in this scan
  // Bytes read from plain files and bytes decoded from compressed ones
  // (skipped ones included): the work done. Only grows: the host saves
  // when it moved.
  uint64_t bytes_read = 0;
  bool undoable = false;

 private:
  // A compressed file's decoder kept between scans, with the decoded bytes
  // after `offset` it has given already (an unfinished last line).
  struct Live {
    ZstdStream stream;
    std::string carry;
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t used = 0;  // the pass that last read it
    bool fresh = true;  // made at its frame place, not yet read
  };
  // What a pass changed, as it was before: a file's state (none when the
  // pass made it) and the parser states of a root.
  struct RootStates {
    claude::ClaudeParser claude;
    gemini::GeminiParser gemini;
    copilot::CopilotParser copilot;
    std::unordered_set<uint64_t> codex;
  };
  struct Undo {
    std::map<std::filesystem::path, std::optional<FileState>, PathLess> files;
    std::map<size_t, RootStates> roots;
  };

  void read_file(size_t root, const std::filesystem::path& path, std::vector<Record>& out);
  void read_compressed(size_t root, const std::filesystem::path& path, int fd, const struct stat& st,
                       FileState& state, std::vector<Record>& out);
  Live* live_decoder(const std::filesystem::path& path, const struct stat& st, const FileState& state);
  // Keeps the state of the file (or of the root) as it is now, once per pass.
  void remember(const std::filesystem::path& path, const FileState* state);
  void remember(size_t root);
  // Exchanges the remembered states with the present ones.
  void swap_undo();
  // The consumed bytes of a file: lines handed to the root's parser.
  void lines(size_t root, const std::filesystem::path& path, FileState& state, std::string_view bytes,
             std::vector<Record>& out);
  bool skip_in_quick_pass(const Found& found) const;

  std::map<std::filesystem::path, Live, PathLess> live_;
  std::optional<Undo> undo_;
  std::vector<Folder> folders_;  // what the last pass searched
};

}  // namespace usage::scan

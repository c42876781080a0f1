#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/lock.h"
#include "store/paths.h"

// Moving the whole data folder to another place. The running desktop checks
// the target and hands the move to a second copy of the program
// (`hand_over`), which waits until the desktop has gone, copies the folder,
// verifies the copy and points the default location at it (see mover.h).
//
//   if (auto refused = data_move::check_target(root.dir, chosen)) show(*refused);
//   data_move::Tally tally;
//   data_move::walk(root.dir, root.dir, data_move::size_of(tally));
//   if (auto started = hand_over.hand_over(root, chosen); !started) show(started.error().text());
namespace korvale_desktop::desk::data_move {

// Left by a failed move in the old folder, read by the next start.
inline constexpr std::string_view kFailedFile = "data-move.json";
// Left by a successful move in the new folder, read by the next start.
inline constexpr std::string_view kMovedFromFile = "moved-from.json";
// Held by the desktop until it ends, then by the mover while it moves.
inline constexpr std::string_view kLockFile = "run/move.lock";

// Nothing when `target` may receive the data of `current`, else the text
// that says why not.
std::optional<std::string> check_target(const std::filesystem::path& current, const std::filesystem::path& target);

// Why the hand-over did not start the move; text() is what the user reads.
class MoveError {
 public:
  enum class Kind : std::uint8_t {
    SetByEnvironment,   // "KORVALE_STATE_DIR sets the data folder; change it there."
    SetByCommandLine,   // "--state-dir sets the data folder; change it there."
    TargetRefused,      // check_target's words
    TargetNotMade,      // "{target} can't be made: {detail}"
    TargetNotWritable,  // "Korvale can't write to {target}: {detail}"
    Locked,             // the lock's words: another program holds it
    NoProgram,          // "the program's own path can't be read: {detail}"
    NotStarted,         // "the move did not start: {detail}"
  };

  explicit MoveError(Kind kind, std::string detail = {}, std::filesystem::path target = {})
      : kind_(kind), detail_(std::move(detail)), target_(std::move(target)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const MoveError&, const MoveError&) = default;

 private:
  Kind kind_;
  std::string detail_;
  std::filesystem::path target_;
};

// The hand-over to the mover, and "run/move.lock" of the data folder once
// one took it: kept as long as this lives (start-up's, to the end of the
// run), so that the mover starts its work only once the desktop has gone.
class HandOver {
 public:
  // Checks `target`, proves it can be written, takes the lock and starts
  // the mover. On success the caller lets the desktop quit; on failure, why
  // (the lock is given back when the mover could not start).
  std::expected<void, MoveError> hand_over(const store::StateRoot& root, const std::filesystem::path& target);
  // The same with the mover's program given, or the failure to find it
  // (NoProgram); `hand_over` passes this very program. Tests start a
  // stand-in.
  std::expected<void, MoveError> hand_over_with(const store::StateRoot& root, const std::filesystem::path& target,
                                                const std::expected<std::filesystem::path, MoveError>& program);

 private:
  std::mutex mutex_;
  std::optional<store::WorkspaceLock> held_;
};

// One file or symbolic link met by `walk`, never followed.
struct Entry {
  std::filesystem::path relative;  // to the root of the walk
  std::filesystem::file_type type = std::filesystem::file_type::regular;  // regular or symlink
  std::uintmax_t size = 0;                                                // bytes of a regular file; 0 for a link
  std::filesystem::perms permissions = std::filesystem::perms::none;
};

// Answers false to stop the walk.
using Visitor = std::function<bool(const Entry&)>;

// Visits every regular file and symbolic link below `folder` (inside
// `root`), with its path relative to `root`. At the top of the root the
// entries "run", "updates", "location.json" and "data-move.json" are left
// out. Unreadable entries are skipped; links are never followed.
void walk(const std::filesystem::path& root, const std::filesystem::path& folder, const Visitor& visitor);

// Entries and bytes of regular files (a link counts as an entry of 0 bytes).
struct Tally {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const Tally&, const Tally&) = default;
};

// A visitor that adds every entry into `tally`.
Visitor size_of(Tally& tally);

}  // namespace korvale_desktop::desk::data_move

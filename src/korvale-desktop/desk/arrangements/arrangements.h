// The arrangement files of the desktop's state folder: the user's own in
// "arrangements", the organisation's shared copies in "team/arrangements".
// Free functions without state; every call goes to the file system, and
// every file is replaced whole through the atomic write, so a listing taken
// meanwhile sees the old or the new file, never half of one.
//
//   for (const Entry& e : arrangements::all(state_root)) ... e.id, e.arrangement.name
//
// Any thread; no locks are taken, so callers must not run two changing
// sequences on one file at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/arrangement.h"

namespace korvale_desktop::desk::arrangements {

using model::arrangement::Arrangement;

// The prefix of the ids of the organisation's shared arrangements.
inline constexpr std::string_view kTeamPrefix = "team:";
// A shared copy keeps at most this many nodes, stroke points and note
// characters.
inline constexpr size_t kTeamNodes = 100;
inline constexpr size_t kTeamStrokePoints = 20000;
inline constexpr size_t kTeamNoteChars = 262144;

struct Entry {
  std::string id;  // file name without ".json"; "team:" first for shared ones
  Arrangement arrangement;
  friend bool operator==(const Entry&, const Entry&) = default;
};
using Listing = std::vector<Entry>;

bool is_team_id(std::string_view id);

// The user's own folder and the organisation's.
std::filesystem::path own_folder(const std::filesystem::path& base);
std::filesystem::path team_folder(const std::filesystem::path& base);

// Every "*.json" file of the folder (suffix exactly lower case, the name
// valid UTF-8) that reads as an arrangement of version 0 or 1 with at
// least one node, sorted by name in full lower case (stable). Never fails:
// what does not qualify is left out without a word.
Listing read_dir_of(const std::filesystem::path& folder);
// The own listing, then the team listing with "team:" ids.
Listing all(const std::filesystem::path& base);
// The organisation's shared arrangements, each cleaned (clean_for_team).
Listing team_list(const std::filesystem::path& base);

// What a shared copy may carry: the first 100 nodes without anything that
// names this computer's places, accounts, sessions or launch extras, and
// the wires between the kept nodes.
void clean_for_team(Arrangement& arrangement);

// A file stem for a name: ASCII letters lower-cased and digits, every run
// of anything else one "-", at most 48 characters; "arrangement" when
// nothing is left.
std::string slug(std::string_view name);
// The slug, "-" and the 32-bit FNV-1a of the trimmed, lower-cased name as
// eight hex digits.
std::string shared_slug(std::string_view name);

// The texts the callers show.
inline constexpr std::string_view kNoSuchArrangement = "no such arrangement";
inline constexpr std::string_view kTeamNotDeleted =
    "Arrangements shared by your organisation cannot be deleted here; an admin can stop sharing it";
inline constexpr std::string_view kNewerKept = "that arrangement was saved again since; Undo left the newer copy";

// Why an arrangement file was not changed; text() is what the user reads.
class ArrangementError {
 public:
  enum class Kind : std::uint8_t {
    NoSuch,          // kNoSuchArrangement: an id that names no own file
    TeamNotDeleted,  // kTeamNotDeleted
    NotDeleted,      // "the arrangement was not deleted: {detail}"
    NotSaved,        // "the arrangement was not saved: {detail}"
    NewerKept,       // kNewerKept: Undo found the file changed since
  };

  explicit ArrangementError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const ArrangementError&, const ArrangementError&) = default;

 private:
  Kind kind_;
  std::string detail_;  // the system's words
};

// Removes the own file of the id. A missing file counts as deleted. A
// shared ("team:") id is refused: those copies come from the organisation
// and deleting them here would delete nothing.
std::expected<void, ArrangementError> delete_arrangement(const std::filesystem::path& base, std::string_view id);
// Writes (creates or replaces) the own file of the id.
std::expected<void, ArrangementError> restore(const std::filesystem::path& base, std::string_view id,
                                              const Arrangement& arrangement);
// Undo's write-back: like restore, but only while the file holds what the
// undone step left there (`left`: the renamed copy; none: no file, after a
// delete). A file saved or changed since is never overwritten.
std::expected<void, ArrangementError> put_back(const std::filesystem::path& base, std::string_view id,
                                               const Arrangement& arrangement, const std::optional<Arrangement>& left);

}  // namespace korvale_desktop::desk::arrangements

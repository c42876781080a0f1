// This computer's changes that another computer's replaced (a sync
// round's loss, or a version brought back elsewhere over entries sent from
// here), each kept in "sync-backups": said once on the sheet that owns the
// document, listed on the sync sheet until it is brought back, lost again,
// a later change of the document made here goes up, or bringing it back
// would change nothing; and brought back on request, entry by entry over
// the version that won (merge.h). Another computer's version or deletion
// that a round refused is kept and offered the same way, to be taken.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync {

// The settings a document holds, as the sheets name them: "Roles",
// "Concurrency caps", "Agent accounts", "Arrangement {id}".
std::string settings_of(std::string_view document);
// For the sheet that owns the document: what replaced its change, the kept
// copy's file name, and how to get it back (the caps and an arrangement
// named, as they share what shows them).
std::string replaced_notice(const settings_sync::KeptAside& kept);
// For its line on the sync sheet, beside the button that brings it back.
std::string replaced_line(const settings_sync::KeptAside& kept);
// That button's label: "Bring mine back", or, for another computer's
// version or deletion the round refused, "Take it" or "Delete it here".
std::string take_label(const settings_sync::KeptAside& kept);

// Whether taking the kept copy would still change the document here (the
// copy and the current file read; a merge that fails still counts, so that
// pressing says why).
bool still_applies(const std::filesystem::path& state_dir, const settings_sync::KeptAside& kept);

// Why a change could not be brought back, for the user.
struct BringBackError {
  enum class Kind {
    NotLoaded,   // sync was never started
    Unreadable,  // the kept copy or the current file could not be read
    NotMerged,   // a version does not read as the document
    NotWritten,  // the file could not be written
  };
  Kind kind = Kind::NotLoaded;
  std::string detail;
  std::string text() const;
};

struct BroughtBack {
  // Entries the other computer had changed too, now this computer's again;
  // that computer is told. For a refused version taken: the entries this
  // computer had changed too, now the other computer's.
  std::vector<settings_sync::Entry> replaced;
  // Where this computer's version before a refused one was taken is kept.
  std::optional<std::filesystem::path> kept_here;
};

// What the sync sheet says after it: what came back and what it replaced.
std::string brought_back_text(const settings_sync::KeptAside& kept, const BroughtBack& back);

}  // namespace korvale_desktop::cloud::sync

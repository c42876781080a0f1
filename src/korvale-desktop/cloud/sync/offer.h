// What the sync sheet offers: a version a round kept aside (a change of
// this computer's that another computer's replaced, or a version or
// deletion the service sent that the round refused), with what taking it
// would change here, worked out over the file as it stands. An offer is
// named for the very version it offers (`identity_of`): the same version
// kept again is the same offer, any other version another one. A press
// names the offer and the preview it was shown (`Offer`), and writes
// exactly that preview's bytes, only while that offer is still there and
// the file is still the one it was worked out over; anything else is
// refused and worked out again.
//
//   auto worked = work_out(state_dir, kept);     // none: nothing left to offer
//   if (worked && worked->preview.applies()) offers.push_back({*identity_of(kept), kept, worked->preview});
//
// Taking a version puts its changes since the version it was made from over
// the file, entry by entry (merge.h), except entries changed here since it
// was offered: those stay, so that no later version is rolled back by it.
// A version that does not read whole here cannot be taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvale-desktop/cloud/sync/changes/changes.h"
#include "settings_sync/round.h"

namespace korvale_desktop::cloud::sync {

struct Preview {
  // The content hash of the file it was worked out over; none: no file.
  std::optional<std::string> over;
  // What taking writes, whole; none: it removes the file.
  std::optional<std::string> writes;
  // What that changes here, entry by entry.
  std::vector<EntryChange> changes;
  // Entries both sides changed that taking puts over this computer's
  // (for a change of this computer's: over the other computer's).
  std::vector<settings_sync::Entry> both_changed;
  // Entries the offer would change that were changed here since it was
  // offered: they stay as they are.
  std::vector<settings_sync::Entry> left;
  // The file was removed here since it was offered; taking makes it again.
  bool removed_since = false;
  // A deletion over a file changed here since the deletion came.
  bool changed_since = false;
  // Why it cannot be taken, for the user; none: it can.
  std::optional<std::string> cannot;
  // Whether the sheet keeps offering it: taking would change something, or
  // the person should hear why it cannot be taken.
  bool applies() const { return cannot.has_value() || !changes.empty(); }
  friend bool operator==(const Preview&, const Preview&) = default;
};

struct Offer {
  // Bound to the version it offers: its document, what it is and the
  // content hash of its bytes (of the file it would remove, for a deletion).
  std::string id;
  settings_sync::KeptAside kept;
  Preview preview;
  friend bool operator==(const Offer&, const Offer&) = default;
};

struct WorkedOut {
  Preview preview;
  // The file's bytes it was worked out over.
  std::optional<std::string> current;
};

// The identity of the offer of `kept`; none when its copy cannot be read
// (nothing left to offer).
std::optional<std::string> identity_of(const settings_sync::KeptAside& kept);

// Works out what taking `kept` does to the file as it is now; none when
// there is nothing left to take (its copy is gone, or the document has no
// file here).
std::optional<WorkedOut> work_out(const std::filesystem::path& state_dir, const settings_sync::KeptAside& kept);

// Why a press took nothing, for the user.
struct TakeError {
  enum class Kind {
    NotLoaded,   // sync was never started
    Gone,        // the offer is no longer there
    Replaced,    // a newer version of its document took its place
    Unsettled,   // pressed before it stood on the sheet long enough to read
    Changed,     // what it changes is not what was shown; shown again
    Cannot,      // the preview said why it cannot be taken
    NotWritten,  // the file could not be written or removed
  };
  Kind kind = Kind::NotLoaded;
  std::string detail;
  std::string text() const;
};

struct Taken {
  // Where this computer's version before it is kept, when a refused
  // version or deletion went over something of this computer's own.
  std::optional<std::filesystem::path> kept_here;
};

}  // namespace korvale_desktop::cloud::sync

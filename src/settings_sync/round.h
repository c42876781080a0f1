#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client.h"
#include "settings_sync/notes.h"
#include "settings_sync/sync_error.h"
#include "settings_sync/sync_key.h"
#include "settings_sync/weigh.h"

// One settings-sync round over a state folder: the service's changes since
// the last round are applied to the synced files, local changes are
// uploaded sealed, and what both sides now agree on is kept in "sync.json".
// It blocks on the service and the disk: run it on a background thread.
//
//   auto report = settings_sync::run_once(client, session, state_dir, key, now_ms);
//   if (!report) last_error = report.error().to_string();
//   else if (!report->pulled.empty() || !report->removed.empty()) reload_stores();
//
// Rounds over one state folder never overlap, in one process or several:
// a round waits for the one before it ("sync.lock"). Nothing of this
// computer is lost to the service's copy: a local version is copied to
// "sync-backups" before it is replaced or removed, and a pulled version
// this build cannot read is kept there instead of being written.
//
// The service cannot roll a file back, delete one or hold this computer
// back on its own word: uploads are sealed with the round's stamp, and a
// listed version is weighed by the stamp sealed in it (weigh.h), never by
// the number the service lists; a deletion goes up with a sealed
// deletion beside it ("deleted:" + name), and a document agreed in sealed
// form is removed only by one. What is refused stays as it was and is
// said in the report. A blob that does not open is refused alone: the
// other documents sync, and the next round asks for it again (the cursor
// stays), so that a sync code put right takes it.
namespace settings_sync {

inline constexpr std::string_view kLockFile = "sync.lock";

// A version of this computer's that another computer's replaced: one the
// round replaced or removed without its having been agreed (another
// computer's change won), or, told by a note (notes.h), one whose entries
// a version brought back elsewhere replaced; or a version or deletion the
// service listed that the round refused (whoever made it: it may be old,
// or the service's own), kept for the person to take.
struct KeptAside {
  std::string name;            // the document
  std::filesystem::path copy;  // this computer's version, in "sync-backups"
  // The agreed version it was made from, when this computer still had it
  // ("sync-backups" too): what tells its own changes from the other's.
  std::optional<std::filesystem::path> base;
  // The entries another computer's bring-back replaced; empty: the whole
  // version lost.
  std::vector<Entry> entries;
  // Set when this is not this computer's version but one the round would
  // not take (the service's listing, refused as said): `copy` holds that
  // version and `base` the one agreed here, for the person to take by hand;
  // a refused deletion (`deletion`) has no copy.
  std::optional<Verdict> refused;
  bool deletion = false;
  // The file as the round left it, which the copy is offered over (none:
  // there was none): what tells a later change here from the offer's own.
  std::optional<std::string> over;
  // The stamp sealed in the kept version, when it carries one, and in the
  // version agreed here when it was kept: what says how old each is.
  std::optional<std::uint64_t> sealed_ms;
  std::optional<std::uint64_t> agreed_ms;
  friend bool operator==(const KeptAside&, const KeptAside&) = default;
};

// A listed document the round would not take. The others sync on.
struct Refused {
  std::string name;
  std::string reason;  // for the user, whole
  friend bool operator==(const Refused&, const Refused&) = default;
};

struct Report {
  std::vector<std::string> pulled;   // local files written from the service
  std::vector<std::string> pushed;   // uploads and deletions the service took
  std::vector<std::string> removed;  // local files the service's deletion removed
  std::vector<KeptAside> kept;       // this computer's versions that lost, and their copies
  std::vector<Refused> refused;      // left as they were this round
  friend bool operator==(const Report&, const Report&) = default;
};

// What the service answered an upload it did not take with.
enum class Untaken {
  Older,      // an older version a computer of the user's sealed
  Unsealed,   // a version sealed without its time (an older build's)
  OtherTime,  // a version under a time no computer of the user's sealed
  Later,      // a later version, sealed where the clock runs ahead
  Unopened,   // a version this computer's sync code does not open
};

// Why a document was refused, as Refused::reason says it.
std::string unopened_reason(std::string_view name);
std::string older_reason(std::string_view name);
std::string untaken_reason(std::string_view name, Untaken answered);

struct RoundOptions {
  // Whether this build reads a pulled document (its format, its version);
  // none: every document reads.
  std::function<bool(std::string_view name, std::string_view bytes)> readable;
  // The round's stamp, read once the round holds "sync.lock": a round that
  // waited for another must not upload under a stamp older than that one's.
  // None: the `now_ms` given.
  std::function<std::uint64_t()> clock;
};

std::expected<Report, SyncError> run_once(const account::Client& client, std::string_view session,
                                          const std::filesystem::path& state_dir, const SyncKey& key,
                                          std::uint64_t now_ms, const RoundOptions& options = {});

}  // namespace settings_sync

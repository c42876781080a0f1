#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/describe.h"
#include "settings_sync/sync_error.h"

// When a version brought back on one computer replaces entries that
// another computer changed, that other computer is told: the computer that
// brings it back leaves a note here, and once its version has gone up, the
// round sends the note sealed as "replaced:" + the document's name. The
// computer whose version it was (the one that sent the version the note
// names) keeps that version aside and says which entries were replaced.
//
//   settings_sync::leave_note(state_dir, "agent-roles", theirs, merged, {{"beta", "Beta"}}, now_ms);
//   // the next round, once the merged version is agreed: the note goes up
namespace settings_sync {

inline constexpr std::string_view kNotesFolder = "sync-notes";

// One entry of a document of keyed entries: what tells it from the others
// in every version, and what the sheets call it.
struct Entry {
  std::string key;
  std::string name;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// What a note says, sealed.
struct ReplacedNote {
  std::uint64_t over = 0;      // the stamp sealed in the version whose entries were replaced
  std::vector<Entry> entries;  // those entries
  std::string version;         // that version, whole, to keep where it was made
  friend bool operator==(const ReplacedNote&, const ReplacedNote&) = default;
};

// One waiting in "sync-notes" for its version to go up.
struct PendingNote {
  std::string name;    // the document
  std::string merged;  // content hash of the version brought back
  ReplacedNote note;
  friend bool operator==(const PendingNote&, const PendingNote&) = default;
};

// Compact JSON; none for bytes that are not one.
std::string write_note(const ReplacedNote& note);
std::optional<ReplacedNote> read_note(std::string_view text);
std::string write_pending(const PendingNote& pending);
std::optional<PendingNote> read_pending(std::string_view text);

// Leaves a note that `merged`, about to replace `theirs` in the document's
// file, replaced `entries` of it. Nothing is left when `theirs` is not the
// version agreed here or carried no stamp (no computer could tell it was
// its own).
std::expected<void, SyncError> leave_note(const std::filesystem::path& state_dir, std::string_view name,
                                          std::string_view theirs, std::string_view merged,
                                          std::vector<Entry> entries, std::uint64_t now_ms);

}  // namespace settings_sync

template <>
struct json::Describe<settings_sync::Entry> {
  using T = settings_sync::Entry;
  static constexpr auto record =
      json::record<T>("Entry", json::field("key", &T::key), json::field("name", &T::name));
};

template <>
struct json::Describe<settings_sync::ReplacedNote> {
  using T = settings_sync::ReplacedNote;
  static constexpr auto record =
      json::record<T>("ReplacedNote", json::field("over", &T::over), json::field("entries", &T::entries),
                      json::field("version", &T::version));
};

template <>
struct json::Describe<settings_sync::PendingNote> {
  using T = settings_sync::PendingNote;
  static constexpr auto record =
      json::record<T>("PendingNote", json::field("name", &T::name), json::field("merged", &T::merged),
                      json::field("note", &T::note));
};

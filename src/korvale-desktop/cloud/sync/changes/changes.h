// What a new version of a synced document changes against the one here,
// entry by entry, as the sync sheet shows it before anything is written:
//
//   auto changed = entry_changes("agent-caps", R"({"claude_code":2})", R"({"claude_code":5})");
//   // {{Changed, {"claude_code", "claude_code"}, "2", "5"}}
//   said(*changed);   // "claude_code 2 → 5"
//
// A changed role, account or arrangement node is said field by field: every
// field that differs, a text of several lines as the lines that change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings_sync/notes.h"

namespace korvale_desktop::cloud::sync {

struct EntryChange {
  enum class Kind {
    Added,
    Removed,
    Changed
  };
  Kind kind = Kind::Changed;
  settings_sync::Entry entry;
  std::string from;  // the value as it reads here now; empty for an addition
  std::string to;    // as it would read; empty for a removal
  // For a changed record, each of its fields that changes, as said
  // ("read-only on → off"); empty for a plain value (a cap), said from → to.
  std::vector<std::string> fields;
  friend bool operator==(const EntryChange&, const EntryChange&) = default;
};

// The changes from `before` to `after` (none: no file), in the order of
// `after`, then the removals in the order of `before`. None when either
// does not read as the document.
std::optional<std::vector<EntryChange>> entry_changes(std::string_view document,
                                                      const std::optional<std::string>& before,
                                                      const std::optional<std::string>& after);

// "adds Gamma; removes Beta; claude_code 2 → 5; Alpha: read-only on → off,
// instructions “a” → “b”".
std::string said(const std::vector<EntryChange>& changes);

}  // namespace korvale_desktop::cloud::sync

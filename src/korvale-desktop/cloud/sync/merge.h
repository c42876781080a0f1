// Putting this computer's change back over the version that won, entry by
// entry, for the synced documents of keyed entries (roles by name, agent
// accounts by id, caps by program, an arrangement's nodes by id with its
// connections, name and origin): what this computer added, changed or
// removed since the version it started from goes on top of the current
// version, everything the other computer did stays, and an entry both
// changed takes this computer's value and is named, so that it is said
// on both computers.
//
//   auto merged = merge_back("agent-roles", base, mine, theirs);
//   if (merged) write(merged->bytes);   // merged->both_changed: {{"beta", "Beta"}}
//
// Without the version it started from, every entry the two differ in
// counts as changed by both, and nothing is removed.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings_sync/notes.h"

namespace korvale_desktop::cloud::sync {

struct Merged {
  std::string bytes;                               // the document as its store writes it
  std::vector<settings_sync::Entry> both_changed;  // in the document's order
  friend bool operator==(const Merged&, const Merged&) = default;
};

// Why nothing could be merged, for the user: which of the versions does
// not read as the document.
struct MergeRefused {
  std::string reason;
};

std::expected<Merged, MergeRefused> merge_back(std::string_view document, const std::optional<std::string>& base,
                                               std::string_view mine, std::string_view theirs);

// Only the entries of these keys (as merge_back gives them) taken from
// `mine` over `theirs`; the rest stays as `theirs` has it. Those it changed
// are named back.
std::expected<Merged, MergeRefused> put_back(std::string_view document, const std::set<std::string>& keys,
                                             std::string_view mine, std::string_view theirs);

}  // namespace korvale_desktop::cloud::sync

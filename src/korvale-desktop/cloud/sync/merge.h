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
// counts as changed by both, and nothing is removed. A version that does
// not read, is a newer build's, or holds an entry this build drops is
// refused: merged, that entry would go as if deleted.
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
  // The entries both versions changed since the base, in the document's
  // order: merge_back and put_back take `mine`'s value for them,
  // merge_under keeps `theirs`.
  std::vector<settings_sync::Entry> both_changed;
  friend bool operator==(const Merged&, const Merged&) = default;
};

// Why nothing could be merged: which version, and what is wrong with it
// ("does not read as the document"), for the caller to name the version as
// it knows it.
struct MergeRefused {
  enum class Side {
    Mine,
    Theirs,
    Neither
  };
  Side side = Side::Neither;
  std::string why;
};

// Why a version cannot go into a merge ("does not read as the document",
// "holds an entry this Korvale does not read", …); none: it can.
std::optional<std::string> unmergeable(std::string_view document, std::string_view bytes);

std::expected<Merged, MergeRefused> merge_back(std::string_view document, const std::optional<std::string>& base,
                                               std::string_view mine, std::string_view theirs);

// The same, except that an entry `theirs` changed too keeps its value
// there: what changed on that side since the base stands.
std::expected<Merged, MergeRefused> merge_under(std::string_view document, const std::optional<std::string>& base,
                                                std::string_view mine, std::string_view theirs);

// Only the entries of these keys (as merge_back gives them) taken from
// `mine` over `theirs`; the rest stays as `theirs` has it. Those it changed
// are named back.
std::expected<Merged, MergeRefused> put_back(std::string_view document, const std::set<std::string>& keys,
                                             std::string_view mine, std::string_view theirs);

}  // namespace korvale_desktop::cloud::sync

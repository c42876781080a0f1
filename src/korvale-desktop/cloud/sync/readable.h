// Whether this build reads a synced document as the store that owns its
// file would: a pulled version that does not (a newer build's format) is
// kept aside by the round and the store keeps what it has.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvale_desktop::cloud::sync {

bool readable(std::string_view name, std::string_view bytes);

// A version that reads as the document but carries a schema newer than this
// build's (a newer build wrote it): this build neither writes nor merges it.
bool newer_build(std::string_view name, std::string_view bytes);

// How many entries of a readable version this build's store drops as it
// reads them (a cap outside 1 to 8, a role or account that breaks a rule):
// 0 when it reads whole. None when it does not read at all. A version that
// drops any is never merged, or an entry it holds would go as if deleted.
std::optional<std::size_t> dropped_entries(std::string_view name, std::string_view bytes);

}  // namespace korvale_desktop::cloud::sync

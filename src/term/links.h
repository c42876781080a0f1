#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "term/snapshot.h"

namespace term::links {

// The web address under a cell of a painted snapshot: an explicit
// hyperlink on the cell, or else an http(s) address in the text around it
// (continued across row ends); none when there is neither.
std::optional<std::string> link_at(const snapshot::Snapshot& snapshot, std::uint16_t row, std::uint16_t col);

}  // namespace term::links

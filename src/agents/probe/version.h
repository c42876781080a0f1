#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/resolve/resolve.h"

// Which version of an agent's program is installed. A version is kept as the
// text the program printed (its first non-empty line, trimmed) and parsed
// again for every question, so what is stored is always what was seen.
namespace agents::version {

// Runs the program with "--version" and gives its first non-empty line of
// standard output when that line holds a version. Blocks up to `limit`
// (the desktop passes 10 s); past it the program's whole process group is
// killed. Its output is read while it runs, so a chatty program neither
// blocks on a full pipe nor counts as absent. Meant for a background thread.
std::optional<std::string> probe(const resolve::Resolved& command, std::chrono::nanoseconds limit);

// The first run of digits and dots that holds at least two numbers, each an
// unsigned 32-bit decimal ("git 2.1.63 (x)" gives 2, 1, 63).
std::optional<std::vector<uint32_t>> parse(std::string_view text);

// True when the version in `text` is at least that in `minimum` (shorter
// lists padded with zeros); false when either holds none.
bool at_least(std::string_view text, std::string_view minimum);

// True when the version found is followed directly by "-", or when the text
// holds no version at all.
bool is_prerelease(std::string_view text);

}  // namespace agents::version

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the ids agents write for terminals, notes and portals. Agents type
// these by hand, so the bridge reads them leniently: "terminal-+7" and
// "terminal-007" both name node 7. The ids the bridge writes are always the
// plain form of bridge_wire::ids.
namespace bridge_core {

// The node id of "<prefix>[+]<digits>" with a value below 2^64; nothing for
// any other text (the prefix alone, a lone "+", a sign "-", a blank, a
// non-digit, a value too large).
std::optional<uint64_t> parse_id(std::string_view text, std::string_view prefix);

std::optional<uint64_t> parse_terminal_id(std::string_view text);
std::optional<uint64_t> parse_note_id(std::string_view text);
std::optional<uint64_t> parse_portal_id(std::string_view text);

// "terminal-17", "note-3", "portal-5".
std::string terminal_id(uint64_t node);
std::string note_id(uint64_t node);
std::string portal_id(uint64_t node);

}  // namespace bridge_core

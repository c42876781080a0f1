/*
 * Reads node numbers out of id text through one digit loop shared by the three prefixes, and
 * leaves the writing of ids to bridge_wire.
 */
#include "bridge_core/ids.h"

#include "bridge_wire/ids.h"

namespace bridge_core {

std::optional<uint64_t> parse_id(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  std::string_view digits = text.substr(prefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checked before multiplying, because unsigned arithmetic wraps silently: after
    // 1844674407370955161 a digit 5 gives exactly 2^64 - 1 and passes, while a 6 lowers the bound
    // by one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<uint64_t> parse_terminal_id(std::string_view text) { return parse_id(text, bridge_wire::ids::kTerminal); }
std::optional<uint64_t> parse_note_id(std::string_view text) { return parse_id(text, bridge_wire::ids::kNote); }
std::optional<uint64_t> parse_portal_id(std::string_view text) { return parse_id(text, bridge_wire::ids::kPortal); }

// Bridge::handle's task_taken compares a recipient with this text as a string, where
// "terminal-007" would not equal "terminal-7".
std::string terminal_id(uint64_t node) { return bridge_wire::ids::peer_id(node); }
std::string note_id(uint64_t node) { return bridge_wire::ids::note_id(node); }
std::string portal_id(uint64_t node) { return bridge_wire::ids::portal_id(node); }

}  // namespace bridge_core

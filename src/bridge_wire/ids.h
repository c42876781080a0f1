#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The ids the bridge wire uses for terminals, notes, portals and tasks.
namespace bridge_wire::ids {

inline constexpr std::string_view kTerminal = "terminal-";
inline constexpr std::string_view kNote = "note-";
inline constexpr std::string_view kPortal = "portal-";

// "terminal-17", "note-3", "portal-5": the prefix and the node id in decimal.
std::string peer_id(uint64_t node_id);
std::string note_id(uint64_t node_id);
std::string portal_id(uint64_t node_id);

// The node id of "<prefix><decimal>", in its canonical form only (no sign,
// no leading zero, within 64 bits), so that one node has one id text.
std::optional<uint64_t> node_of(std::string_view id, std::string_view prefix);

// The first part of a bridge's task ids for one run of the host service:
// "task-", the service's start time in milliseconds as lower-case
// hexadecimal without leading zeros ("1" when the clock reads before the
// epoch), and "-".
std::string task_id_prefix(int64_t start_ms);
// "<prefix><n>": the n-th task of a bridge in this run, n from 1.
std::string task_id(std::string_view prefix, uint64_t n);

// What a bridge takes as the id of a task arriving from another machine:
// 1 to 128 bytes of ASCII letters, digits, "-", ":" and "_".
bool is_task_id(std::string_view id);

}  // namespace bridge_wire::ids

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The numbers both ends of the bridge wire agree on, and the revision of a
// note's text.
namespace bridge_wire {

// The only protocol version there is; the tool writes it, the host serves it.
inline constexpr uint32_t kProtocolVersion = 1;

}  // namespace bridge_wire

namespace bridge_wire::limits {

// Line lengths, the newline included. The request limit bounds the host's
// memory per connection, the reply limit the tool's.
inline constexpr size_t kRequestLineBytes = 2'097'152;
inline constexpr size_t kReplyLineBytes = 16'777'216;

// A task's prompt, a result, a cancel reason and raw terminal input.
inline constexpr size_t kTextBytes = 1'048'576;

// A note's whole text, for agents and the desktop alike: a larger note would
// not fit the host-wire frame that carries it to the desktop.
inline constexpr size_t kNoteBytes = 524'288;

inline constexpr size_t kIdempotencyKeyBytes = 256;
inline constexpr size_t kAgentEventKindBytes = 64;
inline constexpr size_t kAgentEventPayloadBytes = 262'144;
inline constexpr size_t kUrlBytes = 8'192;

// Names of recruited agents, notes and portals, counted in characters.
inline constexpr size_t kNameChars = 64;

// A portal's side in pixels.
inline constexpr uint32_t kPortalSideMin = 100;
inline constexpr uint32_t kPortalSideMax = 8'192;

// The longest the bridge holds next_task and wait_result, whatever they ask.
inline constexpr uint64_t kLongestWaitMs = 120'000;
// How long the bridge waits for the desktop's outcome of a canvas request,
// of a git sync, and for a portal operation.
inline constexpr uint64_t kCanvasWaitMs = 15'000;
inline constexpr uint64_t kSyncWaitMs = 45'000;
inline constexpr uint64_t kPortalWaitMs = 60'000;

// "fnv1a-" and the 64-bit FNV-1a hash of the text's bytes as 16 lower-case
// hexadecimal digits. The host's note files carry the same form, so one text
// has one revision everywhere.
std::string note_revision(std::string_view text);

}  // namespace bridge_wire::limits

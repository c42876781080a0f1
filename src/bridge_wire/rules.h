#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_wire/canvas.h"
#include "bridge_wire/contract.h"
#include "bridge_wire/error_code.h"
#include "bridge_wire/portal_op.h"

// The limits the bridge applies to a command's fields, as pure checks with
// their fixed refusals. The JSON readers take any length; these are what the
// bridge answers with an `error` response. Each check stands alone so the
// bridge can run them in its order, between the checks that need its state
// (rights, connections, task ownership):
//
//   send_task      check_prompt, check_contract, check_idempotency_key
//   submit_result  check_result
//   cancel_task    check_reason
//   note_append    check_append (then, after building the new text) check_note_size
//   note_write/edit check_note_size of the new text
//   note_create    check_note_create
//   recruit        check_recruit
//   portal         check_portal_op (after the portal is found connected)
//   portal_create  check_portal_create
//   terminal_input check_terminal_input (after the policy check)
//   agent_event    check_agent_event
//   open_url       check_open_url
namespace bridge_wire {

struct Refusal {
  ErrorCode code = ErrorCode::InvalidRequest;
  std::string message;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

using Check = std::expected<void, Refusal>;

// The preset names a message lists.
inline constexpr std::string_view kPresetList =
    "Claude Code, Codex, OpenCode, Grok, Antigravity, Copilot CLI, Gemini CLI or Shell";
inline constexpr std::string_view kDevicePortals = "device portals are not available yet; browser portals are";

// 1 byte to 1 MiB.
Check check_prompt(std::string_view prompt);
// When present, 1 to 256 bytes.
Check check_idempotency_key(const std::optional<std::string>& key);
// At most 1 MiB.
Check check_result(std::string_view content);
// When present, at most 1 MiB.
Check check_reason(const std::optional<std::string>& reason);
// Not empty.
Check check_append(std::string_view content);
// A note with `content` appended. What is appended starts a line of its
// own: a line feed goes between when the note's text does not end in a
// line break and the appended text does not begin with one, so two appends
// never run into one line.
std::string appended_note(std::string current, std::string_view content);
// A note's whole new text: at most 512 KiB.
Check check_note_size(size_t bytes);
// 1 byte to 1 MiB.
Check check_terminal_input(const std::vector<uint8_t>& input);
// kind 1 to 64 bytes, payload at most 256 KiB.
Check check_agent_event(std::string_view kind, std::string_view payload);
// Device operations are refused: "{op} is not available on a browser portal".
Check check_portal_op(const portal::PortalOp& op);

// The contract terms a task may carry: at most 64 acceptance criteria,
// handoff files and handoff decisions, each 1 to 4096 bytes with something
// besides white space; minutes 1 to 10080; tokens at least 1; max_rounds at
// most 100. A contract without terms passes.
Check check_contract(const TaskContract& contract);

// The address, trimmed: http:// or https://, at most 8 KiB, no control characters.
std::expected<std::string, Refusal> check_open_url(std::string_view url);

// The name rule of agents, notes and portals: trimmed of white space, 1 to
// 64 characters. Gives the trimmed name.
std::expected<std::string, Refusal> checked_name(std::string_view name);

// The preset a text names ("Claude Code", "claude-code" and "CLAUDE_CODE"
// all name "claude_code"), or none.
std::optional<std::string_view> preset_id(std::string_view text);

// A recruit request after its checks: what the canvas intent carries.
struct RecruitIntent {
  std::string name;
  std::string preset;
  std::optional<std::string> role;
  friend bool operator==(const RecruitIntent&, const RecruitIntent&) = default;
};
// `requester_agent` is the `agent` of the requesting terminal's peer, none
// when it has no entry or no agent; it stands in for a missing preset.
std::expected<RecruitIntent, Refusal> check_recruit(const RecruitSpec& spec,
                                                    std::optional<std::string_view> requester_agent);

struct NoteCreateIntent {
  std::string name;
  std::optional<std::string> content;
  friend bool operator==(const NoteCreateIntent&, const NoteCreateIntent&) = default;
};
std::expected<NoteCreateIntent, Refusal> check_note_create(const NoteCreateSpec& spec);

struct PortalCreateIntent {
  std::string name;
  std::string url;
  std::optional<PortalSize> size;
  friend bool operator==(const PortalCreateIntent&, const PortalCreateIntent&) = default;
};
std::expected<PortalCreateIntent, Refusal> check_portal_create(const PortalCreateSpec& spec);

// A portal's name when none is given: the address's host part (after the
// first "://", up to the first "/", "?" or "#"), at most 64 characters;
// "Portal" when that is empty.
std::string portal_name_from_url(std::string_view url);

}  // namespace bridge_wire

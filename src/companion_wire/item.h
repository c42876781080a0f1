#pragma once

#include <optional>
#include <string>
#include <string_view>

// The item of a needs-you record names one waiting question, never a
// terminal: its terminal's peer id, "#" and the host's id of that question,
// which the host never gives another question. An approve or deny echoes
// it, so an answer held, dropped, delayed or sent again by a relay answers
// the question its device showed or nothing: no clock or record of what was
// sent has to guess which one the device saw.
//
//   record.item = item_of(peer_id, status.prompt);      // "w:c:7#1767225600000-9f3a2c1b-4"
//   if (named_item(approve.item, approve.prompt) == record.item) answer(record);
//
// A record with no question (a failure, a rung bell) has the bare peer id.
namespace companion_wire {

inline constexpr char kQuestionMark = '#';

std::string item_of(std::string_view peer_id, const std::optional<std::string>& question);

// The item an approve or deny names. A device that echoes the question's id
// apart ("prompt" beside an item) names that question of the item's
// terminal; one that disagrees with the item names no question anyone asked.
std::string named_item(std::string_view item, const std::optional<std::string>& prompt);

// Whether `item` names a question of the terminal `peer_id`, or the bare
// terminal (as a state from before question items did).
bool of_terminal(std::string_view item, std::string_view peer_id);

}  // namespace companion_wire

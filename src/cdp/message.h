#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cdp/error.h"
#include "platform/json/tree.h"

// The DevTools wire texts, apart from any socket: how a command is written
// and how one received text is told apart (a reply, an event to queue, a
// console or exception line, a dialog to accept). Pure functions, so what a
// browser may send can be tried without one.
namespace cdp::message {

// Received texts larger than this are refused rather than held: a screenshot
// of a large page is a few MiB, so nothing honest comes near it.
inline constexpr std::size_t kMaxIncoming = 64u * 1024 * 1024;

// {"id":…,"method":…,"params":…} in that order, then "sessionId" when the
// command is for a session of the connection; params that are not an
// object are written as {}.
std::string command(std::uint64_t id, std::string_view method, const json::Tree& params,
                    std::string_view session = {});

// A message without a `method` key: the answer to some command.
struct Reply {
  json::Tree body;
};
// An event the pump does not handle itself; queued for the waits.
struct Event {
  json::Tree body;
};
// A console call or an uncaught exception, as its console line.
struct Line {
  std::string text;
};
// A JavaScript dialog: its console line; the dialog is to be accepted.
struct Dialog {
  std::string line;
};
using Incoming = std::variant<Reply, Event, Line, Dialog>;

// What a received text is; text that is not a JSON object is a Protocol
// error with the parser's message (or "a DevTools message is not an object").
Result<Incoming> classify(std::string_view text);
// The same for a message already parsed.
Result<Incoming> classify(json::Tree body);

// The reply's id when it is a non-negative integer; other ids never match.
std::optional<std::uint64_t> reply_id(const json::Tree& reply);

// The reply's `result` (null when absent), or Protocol "{method}: {message}"
// for an error reply ("failed" when it has no text message).
Result<json::Tree> reply_result(const json::Tree& reply, std::string_view method);

// The text of a Runtime.evaluate result: Script for an exception, the
// string unquoted, "" for undefined or null, compact JSON for the rest.
Result<std::string> evaluated(const json::Tree& result);

// Compact JSON that never throws (text that is not UTF-8 is replaced).
std::string compact(const json::Tree& value);

// The member when `tree` is an object holding `key`, else nothing.
const json::Tree* member(const json::Tree& tree, std::string_view key);
// The member's text when it is a string.
std::optional<std::string> text_member(const json::Tree& tree, std::string_view key);

}  // namespace cdp::message

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/json/error.h"

// The bridge wire's errors: a line that did not decode (FrameError), and
// the tool's (Error).
namespace bridge_wire {

// Why a line did not decode. The texts are the same on both sides: the tool
// shows them unchanged for a reply, so they speak of a "request" there too.
struct FrameError {
  enum class Kind {
    Frame,  // empty, longer than its limit, or without its final newline
    Json,   // the JSON reader refused the body
  };
  Kind kind = Kind::Frame;
  json::Error json;  // the reader's error, for the JSON case

  static FrameError frame() { return FrameError{Kind::Frame, {}}; }
  static FrameError from_json(json::Error error) { return FrameError{Kind::Json, std::move(error)}; }

  // "request frame is incomplete or exceeds the size limit", or
  // "request is not valid orchestration JSON: " and the reader's message.
  std::string text() const;
};

// Why the tool's words for a portal target or key chord did not read, or
// the one reply line it waited for was not a reply: its kind, for callers
// that tell cases apart, and what the words name.
class Error {
 public:
  enum class Kind : std::uint8_t {
    EmptySelector,    // "selector cannot be empty"
    BadRef,           // "invalid element ref {word}; expected @e followed by a number"
    BadPoint,         // "invalid point {word}"
    ChordWithoutKey,  // "invalid key chord {chord}; a modifier needs a key"
    ChordNotOneKey,   // "invalid key chord {chord}; expected one key"
    ReplyCut,         // "bridge reply was not valid: the bridge closed the connection"
    ReplyNotValid,    // "bridge reply was not valid: " and the FrameError's text
  };

  static Error empty_selector() { return Error(Kind::EmptySelector, {}); }
  static Error bad_ref(std::string word) { return Error(Kind::BadRef, std::move(word)); }
  static Error bad_point(std::string word) { return Error(Kind::BadPoint, std::move(word)); }
  static Error chord_without_key(std::string chord) { return Error(Kind::ChordWithoutKey, std::move(chord)); }
  static Error chord_not_one_key(std::string chord) { return Error(Kind::ChordNotOneKey, std::move(chord)); }
  static Error reply_cut() { return Error(Kind::ReplyCut, {}); }
  static Error reply_not_valid(FrameError frame) {
    Error e(Kind::ReplyNotValid, {});
    e.frame_ = std::move(frame);
    return e;
  }

  Kind kind() const { return kind_; }
  // The word or chord the text names; empty for the rest.
  const std::string& subject() const { return subject_; }
  // Why the reply line did not decode, for ReplyNotValid.
  const std::optional<FrameError>& frame() const { return frame_; }
  // The text the tool shows, as the kinds above give it.
  std::string text() const;

 private:
  Error(Kind kind, std::string subject) : kind_(kind), subject_(std::move(subject)) {}

  Kind kind_;
  std::string subject_;
  std::optional<FrameError> frame_;
};

// TRY into a function that still passes its errors up as text.
inline std::string to_error(std::type_identity<std::string>, const Error& error) { return error.text(); }

}  // namespace bridge_wire

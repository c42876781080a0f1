/*
 * Puts error codes into words and carries a StructuredError to and from JSON. Both directions pass
 * through WireError: writing swaps a caller's-mistake code for Internal and adds the exact name,
 * and reading puts the exact code back. A new code needs a case in both naming switches, and one
 * in known_to_every_reader if existing readers would refuse it.
 */
#include "host_wire/errors.h"

#include <fmt/format.h>

namespace host_wire {

std::string_view display_name(ErrorCode code) {
  switch (code) {
    case ErrorCode::FrameTooLarge:
      return "FrameTooLarge";
    case ErrorCode::MalformedFrame:
      return "MalformedFrame";
    case ErrorCode::RequestCorrelation:
      return "RequestCorrelation";
    case ErrorCode::DuplicateSequence:
      return "DuplicateSequence";
    case ErrorCode::CapabilityUnavailable:
      return "CapabilityUnavailable";
    case ErrorCode::AuthenticationFailed:
      return "AuthenticationFailed";
    case ErrorCode::IncompatibleVersion:
      return "IncompatibleVersion";
    case ErrorCode::NotFound:
      return "NotFound";
    case ErrorCode::Internal:
      return "Internal";
    case ErrorCode::InvalidRequest:
      return "InvalidRequest";
    case ErrorCode::TooLarge:
      return "TooLarge";
    case ErrorCode::Conflict:
      return "Conflict";
  }
  // Reached only by a value that is no enumerator, since each one returns above. Leaving out a
  // default lets the compiler warn about a missing case.
  return "Internal";
}

// Codes not listed pass through unchanged, so NotFound stays NotFound while Conflict becomes
// Internal.
ErrorCode known_to_every_reader(ErrorCode code) {
  switch (code) {
    case ErrorCode::InvalidRequest:
    case ErrorCode::TooLarge:
    case ErrorCode::Conflict:
      return ErrorCode::Internal;
    default:
      return code;
  }
}

std::string StructuredError::text() const { return fmt::format("{}: {}", display_name(code), message); }

std::string_view plain_words(ErrorCode code) {
  switch (code) {
    case ErrorCode::FrameTooLarge:
      return "a message was too large";
    case ErrorCode::MalformedFrame:
      return "a message could not be read";
    case ErrorCode::RequestCorrelation:
      return "an answer did not match its request";
    case ErrorCode::DuplicateSequence:
      return "a message came twice";
    case ErrorCode::CapabilityUnavailable:
      return "it cannot do that";
    case ErrorCode::AuthenticationFailed:
      return "it did not let this desktop in";
    case ErrorCode::IncompatibleVersion:
      return "it speaks another version";
    case ErrorCode::NotFound:
      return "it was not found";
    case ErrorCode::Internal:
      return "it failed";
    case ErrorCode::InvalidRequest:
      return "it could not take that request";
    case ErrorCode::TooLarge:
      return "that is more than it keeps";
    case ErrorCode::Conflict:
      return "it changed meanwhile";
  }
  return "it failed";
}

// NotFound with an empty message gives "it was not found"; a message that is present is returned
// as it stands.
std::string StructuredError::words() const {
  if (message.empty()) return std::string(plain_words(code));
  return message;
}

std::string ProtocolResponse::debug_text() const {
  if (const StructuredError* e = error()) {
    // Doubled braces are fmt's escape for one brace, and json::write quotes and escapes the
    // message.
    return fmt::format("Error(StructuredError {{ code: {}, message: {} }})", display_name(e->code),
                       json::write(e->message));
  }
  return "Ok";
}

}  // namespace host_wire

void json::Codec<host_wire::StructuredError>::read(Reader& r, NodeId id, host_wire::StructuredError& out) {
  host_wire::detail::WireError wire;
  Wire::read(r, id, wire);
  out.code = wire.code;
  out.message = std::move(wire.message);
  out.missing_program = std::move(wire.missing_program);
  // Comes after code is set, so an unknown name leaves that value: "internal" with "conflict"
  // gives Conflict, with an unknown name Internal.
  if (wire.exact_code) {
    if (auto exact = json::from_wire_name<host_wire::ErrorCode>(*wire.exact_code)) out.code = *exact;
  }
}

void json::Codec<host_wire::StructuredError>::write(Writer& w, const host_wire::StructuredError& v) {
  // Filled by position in WireError's member order; the nullopt is exact_code, set below only if
  // the code was swapped. Conflict travels as "internal" plus "conflict", NotFound as "not_found"
  // alone.
  host_wire::detail::WireError wire{host_wire::known_to_every_reader(v.code), v.message, std::nullopt,
                                    v.missing_program};
  if (wire.code != v.code) wire.exact_code = std::string(json::wire_name(v.code));
  Wire::write(w, wire);
}

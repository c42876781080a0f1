#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.h"

// How a host wire request fails: a code from a small fixed set and a
// sentence for people. A "response" body carries ProtocolResponse: Ok, or
// Error with a StructuredError.
namespace host_wire {

enum class ErrorCode {
  FrameTooLarge,
  MalformedFrame,
  RequestCorrelation,
  DuplicateSequence,
  CapabilityUnavailable,
  AuthenticationFailed,
  IncompatibleVersion,
  NotFound,
  Internal,
};

// "NotFound", "Internal", ...: how the text form names a code.
std::string_view display_name(ErrorCode code);

struct StructuredError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;

  // "{display name}: {message}", e.g. "NotFound: terminal 7 does not exist".
  std::string text() const;
  friend bool operator==(const StructuredError&, const StructuredError&) = default;
};

namespace response {
struct Ok {
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Error {
  StructuredError payload;
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace response

struct ProtocolResponse : std::variant<response::Ok, response::Error> {
  using variant::variant;

  static ProtocolResponse ok() { return response::Ok{}; }
  static ProtocolResponse error(ErrorCode code, std::string message) {
    return response::Error{StructuredError{code, std::move(message)}};
  }
  bool is_ok() const { return index() == 0; }
  // The error, or nullptr for Ok.
  const StructuredError* error() const {
    const auto* e = std::get_if<response::Error>(this);
    return e ? &e->payload : nullptr;
  }
  // "Ok" or "Error(StructuredError { code: NotFound, message: \"...\" })".
  std::string debug_text() const;
};

// The refusals that the host's access rules answer with.
inline constexpr std::string_view kNotAttached = "handshake and attach must come before operations";
inline constexpr std::string_view kReadOnly = "read-only: another desktop is driving this host";
inline constexpr std::string_view kRelayOnly = "a relaying connection may only relay";

}  // namespace host_wire

template <>
struct json::Describe<host_wire::ErrorCode> {
  static constexpr auto enumeration = json::enumeration<host_wire::ErrorCode>(
      "ErrorCode", {{host_wire::ErrorCode::FrameTooLarge, "frame_too_large"},
                    {host_wire::ErrorCode::MalformedFrame, "malformed_frame"},
                    {host_wire::ErrorCode::RequestCorrelation, "request_correlation"},
                    {host_wire::ErrorCode::DuplicateSequence, "duplicate_sequence"},
                    {host_wire::ErrorCode::CapabilityUnavailable, "capability_unavailable"},
                    {host_wire::ErrorCode::AuthenticationFailed, "authentication_failed"},
                    {host_wire::ErrorCode::IncompatibleVersion, "incompatible_version"},
                    {host_wire::ErrorCode::NotFound, "not_found"},
                    {host_wire::ErrorCode::Internal, "internal"}});
};

template <>
struct json::Describe<host_wire::StructuredError> {
  static constexpr auto record = json::record<host_wire::StructuredError>(
      "StructuredError", json::field("code", &host_wire::StructuredError::code),
      json::field("message", &host_wire::StructuredError::message));
};

template <>
struct json::Describe<host_wire::response::Ok> {
  static constexpr auto record = json::record<host_wire::response::Ok>("Ok");
};

template <>
struct json::Describe<host_wire::response::Error> {
  static constexpr auto transparent = &host_wire::response::Error::payload;
};

template <>
struct json::Describe<host_wire::ProtocolResponse> {
  static constexpr auto tagged = json::adjacently_tagged<host_wire::ProtocolResponse>(
      "ProtocolResponse", "status", "detail", json::alt<host_wire::response::Ok>("ok").as("Ok"),
      json::alt<host_wire::response::Error>("error").as("Error"));
};

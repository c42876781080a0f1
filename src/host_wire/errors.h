#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.h"

// How a host wire request fails: a code from a small fixed set and a
// sentence for people. A "response" body carries ProtocolResponse: Ok, or
// Error with a StructuredError.
//
// The last three codes name a caller's mistake. A reader that predates them
// refuses the whole frame on a code it does not know, so they travel under
// the code such a reader knows, "internal" (what it was told before), with
// the exact one beside it in "exact_code"; a reader that knows them reads
// the exact one.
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
  InvalidRequest,  // the request itself is wrong: a value the host cannot take
  TooLarge,        // the request asks the host to keep more than it keeps
  Conflict,        // the request was made against a state that has changed since
};

// The code a reader without the caller's-mistake codes gets in their place.
ErrorCode known_to_every_reader(ErrorCode code);

// "NotFound", "Internal", ...: how the text form names a code.
std::string_view display_name(ErrorCode code);
// What a code means, for people, said of the service that answered: "it
// was not found", "it failed", ...
std::string_view plain_words(ErrorCode code);

struct StructuredError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  // A terminal refused because its program was found nowhere on the host
  // (not installed, or its folder not on the PATH of the host's login): the
  // name it was asked to run. Older readers skip it and keep the message.
  std::optional<std::string> missing_program;

  // "{display name}: {message}", e.g. "NotFound: terminal 7 does not exist":
  // for logs and diagnostics.
  std::string text() const;
  // For people: the message ("terminal 7 does not exist"), or plain words
  // for the code when there is none; never a code's name.
  std::string words() const;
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
                    {host_wire::ErrorCode::Internal, "internal"},
                    {host_wire::ErrorCode::InvalidRequest, "invalid_request"},
                    {host_wire::ErrorCode::TooLarge, "too_large"},
                    {host_wire::ErrorCode::Conflict, "conflict"}});
};

namespace host_wire::detail {
// A StructuredError as it travels: "code" always one every reader knows,
// "exact_code" only when it differs. The exact code is read as a plain
// string so that one from a later host, unknown here, falls back to "code"
// instead of failing the frame.
struct WireError {
  ErrorCode code = ErrorCode::Internal;
  std::string message;
  std::optional<std::string> exact_code;
  std::optional<std::string> missing_program;
};
}  // namespace host_wire::detail

template <>
struct json::Describe<host_wire::detail::WireError> {
  using T = host_wire::detail::WireError;
  static constexpr auto record =
      json::record<T>("StructuredError", json::field("code", &T::code), json::field("message", &T::message),
                      json::field("exact_code", &T::exact_code, json::OmitAbsent),
                      json::field("missing_program", &T::missing_program, json::OmitAbsent));
};

template <>
struct json::Codec<host_wire::StructuredError> {
  using Wire = json::Codec<host_wire::detail::WireError>;
  static constexpr bool may_fail = Wire::may_fail;
  static std::string expecting() { return Wire::expecting(); }
  static void read(Reader& r, NodeId id, host_wire::StructuredError& out);
  static void write(Writer& w, const host_wire::StructuredError& v);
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

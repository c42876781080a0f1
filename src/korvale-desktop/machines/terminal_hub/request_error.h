#pragma once

#include <expected>
#include <optional>
#include <string>

#include "host_client/client_error.h"
#include "host_wire/errors.h"

// Why a host request the hub carried failed, for callers that act on the
// cause and not only show it: the host client's kind of failure, the code
// of the host's own error answer when it was one, and the text shown today.
//
//   if (error.kind == ClientError::Kind::Unsupported) ...;   // the host lacks the capability
//   notice(error.text());   // "protocol error: this korvaled does not keep canvas documents"
namespace korvale_desktop::machines::terminal_hub {

struct RequestError {
  host_client::client::ClientError::Kind kind = host_client::client::ClientError::Kind::Protocol;
  std::optional<host_wire::ErrorCode> host_code;
  std::string message;

  static RequestError of(const host_client::client::ClientError& error) {
    const auto& answer = error.host_error();
    return {error.kind(), answer ? std::optional(answer->code) : std::nullopt, error.text()};
  }
  const std::string& text() const { return message; }
  friend bool operator==(const RequestError&, const RequestError&) = default;
};

// An answer, or why the host request failed, kept typed.
template <typename T>
using RequestOutcome = std::expected<T, RequestError>;

}  // namespace korvale_desktop::machines::terminal_hub

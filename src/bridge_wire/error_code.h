#pragma once

#include <string_view>

#include "platform/json/json.h"

namespace bridge_wire {

// The reason class of a refused request, written as its snake_case name.
enum class ErrorCode {
  UnsupportedVersion,
  AuthenticationFailed,
  Forbidden,
  InvalidRequest,
  NotFound,
  Conflict,
  Internal,
  // The target takes nothing more for now (a terminal's full input queue);
  // asking again later may work. Apart from Conflict, which a failure of
  // the host's own I/O answers too.
  Held,
};

}  // namespace bridge_wire

template <>
struct json::Describe<bridge_wire::ErrorCode> {
  using E = bridge_wire::ErrorCode;
  static constexpr auto enumeration =
      json::enumeration<E>("ErrorCode", {{E::UnsupportedVersion, "unsupported_version"},
                                         {E::AuthenticationFailed, "authentication_failed"},
                                         {E::Forbidden, "forbidden"},
                                         {E::InvalidRequest, "invalid_request"},
                                         {E::NotFound, "not_found"},
                                         {E::Conflict, "conflict"},
                                         {E::Internal, "internal"},
                                         {E::Held, "held"}})
          .accepting_empty_object();
};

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
  }
  return "Internal";
}

std::string StructuredError::text() const { return fmt::format("{}: {}", display_name(code), message); }

std::string ProtocolResponse::debug_text() const {
  if (const StructuredError* e = error()) {
    return fmt::format("Error(StructuredError {{ code: {}, message: {} }})", display_name(e->code),
                       json::write(e->message));
  }
  return "Ok";
}

}  // namespace host_wire

#pragma once

#include <expected>
#include <string>

#include "host_wire/errors.h"

// How a port's request fails: with the host wire's own error, so that the
// answer to the desktop carries the code the component chose ("not_found"
// for a terminal or item that does not exist, "invalid_request",
// "too_large" or "conflict" for a caller's mistake, "internal" for a fault
// of the host's own).
namespace korvaled::ports {

using PortError = host_wire::StructuredError;

template <typename T>
using PortResult = std::expected<T, PortError>;

inline PortError not_found(std::string message) { return {host_wire::ErrorCode::NotFound, std::move(message)}; }
inline PortError internal(std::string message) { return {host_wire::ErrorCode::Internal, std::move(message)}; }
inline PortError invalid_request(std::string message) {
  return {host_wire::ErrorCode::InvalidRequest, std::move(message)};
}
inline PortError too_large(std::string message) { return {host_wire::ErrorCode::TooLarge, std::move(message)}; }
inline PortError conflict(std::string message) { return {host_wire::ErrorCode::Conflict, std::move(message)}; }

}  // namespace korvaled::ports

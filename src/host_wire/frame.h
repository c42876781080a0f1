#pragma once

#include <cstdint>
#include <optional>

#include "host_wire/body.h"
#include "platform/json/json.h"

// The envelope of every host wire message.
namespace host_wire {

// A frame's place in a numbered stream. Nothing in this system writes one;
// readers accept it.
struct StreamPosition {
  uint64_t id = 0;
  uint64_t sequence = 0;
  friend bool operator==(const StreamPosition&, const StreamPosition&) = default;
};

struct HostFrame {
  uint16_t protocol_version = kProtocolVersion;
  uint64_t session_epoch = 0;
  std::optional<uint64_t> request_id;  // null in pushes
  std::optional<StreamPosition> stream;
  FrameBody body;
  friend bool operator==(const HostFrame&, const HostFrame&) = default;
};

}  // namespace host_wire

template <>
struct json::Describe<host_wire::StreamPosition> {
  using T = host_wire::StreamPosition;
  static constexpr auto record =
      json::record<T>("StreamPosition", json::field("id", &T::id), json::field("sequence", &T::sequence));
};

template <>
struct json::Describe<host_wire::HostFrame> {
  using T = host_wire::HostFrame;
  static constexpr auto record =
      json::record<T>("HostFrame", json::field("protocol_version", &T::protocol_version),
                      json::field("session_epoch", &T::session_epoch), json::field("request_id", &T::request_id),
                      json::field("stream", &T::stream), json::field("body", &T::body));
};

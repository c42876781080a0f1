#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

// A frame as one JSON text, and back; compiled with the body codec
// (body_codec.cpp). The stream functions of codec.h add the length prefix.
void append_frame_json(std::string& out, const HostFrame& frame);
std::expected<HostFrame, json::Error> read_frame_json(std::string_view text);

}  // namespace host_wire

template <>
struct json::Describe<host_wire::StreamPosition> {
  using T = host_wire::StreamPosition;
  static constexpr auto record =
      json::record<T>("StreamPosition", json::field("id", &T::id), json::field("sequence", &T::sequence));
};

// Declared only, like the body's: described in body_codec.cpp.
template <>
struct json::Describe<host_wire::HostFrame>;

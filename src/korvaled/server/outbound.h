#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "host_wire/frame.h"
#include "platform/sys/channel.h"

// What a connection sends goes through its one outbound channel to its one
// writer: whole frames, or live terminal records that the writer merges into
// "terminal_records" frames. Puts never block; a put fails only once the
// writer has gone (the channel is closed), and a producer then stops.
namespace korvaled::server {

struct RecordItem {
  std::uint64_t terminal_id = 0;
  host_wire::terminal::TerminalRecord record;
};

using Outbound = std::variant<host_wire::HostFrame, RecordItem>;
using OutboundChannel = sys::Channel<Outbound>;
using OutboundSender = std::shared_ptr<OutboundChannel>;

// A frame of this service: protocol 1, the service epoch, the request's id
// (none for a push), no stream position.
inline host_wire::HostFrame make_frame(std::uint64_t epoch, std::optional<std::uint64_t> request_id,
                                       host_wire::FrameBody body) {
  host_wire::HostFrame frame;
  frame.protocol_version = host_wire::kProtocolVersion;
  frame.session_epoch = epoch;
  frame.request_id = request_id;
  frame.body = std::move(body);
  return frame;
}

// Queues a frame; false when the writer has gone.
inline bool put(const OutboundSender& out, std::uint64_t epoch, std::optional<std::uint64_t> request_id,
                host_wire::FrameBody body) {
  return out->send(make_frame(epoch, request_id, std::move(body)));
}

}  // namespace korvaled::server

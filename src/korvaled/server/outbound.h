#pragma once

#include <atomic>
#include <cstddef>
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

// The channel, counting the whole frames that wait in it (answers and
// pushes, not live records), so that the reading side can tell a desktop
// that does not read its answers.
class OutboundChannel {
 public:
  // False once closed (the item is dropped).
  bool send(Outbound item) {
    const bool frame = std::holds_alternative<host_wire::HostFrame>(item);
    if (frame) frames_.fetch_add(1);
    if (items_.send(std::move(item))) return true;
    if (frame) frames_.fetch_sub(1);
    return false;
  }
  std::optional<Outbound> recv() { return counted(items_.recv()); }
  std::optional<Outbound> try_recv() { return counted(items_.try_recv()); }
  void close() { items_.close(); }
  bool closed() const { return items_.closed(); }
  size_t frames_waiting() const { return frames_.load(); }

 private:
  std::optional<Outbound> counted(std::optional<Outbound> item) {
    if (item && std::holds_alternative<host_wire::HostFrame>(*item)) frames_.fetch_sub(1);
    return item;
  }
  sys::Channel<Outbound> items_;
  std::atomic<size_t> frames_{0};
};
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

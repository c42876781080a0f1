#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "host_wire/frame.h"
#include "korvaled/terminals/viewer_stream.h"
#include "platform/sys/channel.h"

// What a connection sends goes through its one outbound channel to its one
// writer: whole frames, live terminal records that the writer merges into
// "terminal_records" frames, and the notices of streams that fell behind,
// which the writer then brings up to date from their terminals (see
// korvaled/terminals/viewer_stream.h). Puts never block; a put fails only
// once the writer has gone (the channel is closed), and a producer then
// stops.
namespace korvaled::server {

// A whole frame, kept apart from the queue: a frame is large, and the queue
// holds far more records than frames.
struct FrameItem {
  FrameItem(host_wire::HostFrame frame) : frame(std::make_shared<const host_wire::HostFrame>(std::move(frame))) {}
  std::shared_ptr<const host_wire::HostFrame> frame;
};
using RecordItem = terminals::LiveRecord;
using CatchUpItem = terminals::StreamCut;

using Outbound = std::variant<FrameItem, RecordItem, CatchUpItem>;

// Whole frames a connection may have waiting before it is closed. Its
// requests are no longer read long before (connection.cpp): what they can
// queue until then, the replay of an attach at the largest ring budget
// included (about 16,000 frames of the smallest records), stays well
// below. Only a desktop that subscribed to pushes and reads none of them
// gets here.
inline constexpr size_t kMaxFramesQueued = 65536;

// The channel, counting the whole frames that wait in it (answers and
// pushes, not live records), so that the reading side can tell a desktop
// that does not read its answers.
class OutboundChannel {
 public:
  // `on_overflow` runs once, when a frame finds kMaxFramesQueued waiting:
  // the channel is closed then, and the action ends the connection.
  explicit OutboundChannel(std::function<void()> on_overflow = {}) : on_overflow_(std::move(on_overflow)) {}

  // False once closed (the item is dropped).
  bool send(Outbound item);
  std::optional<Outbound> recv() { return counted(items_.recv()); }
  // Nothing at the end of `timeout` sets `status` to Timeout, once closed
  // and drained to Closed.
  std::optional<Outbound> recv_for(std::chrono::milliseconds timeout, sys::RecvStatus* status) {
    return counted(items_.recv_for(timeout, status));
  }
  std::optional<Outbound> try_recv() { return counted(items_.try_recv()); }
  void close() { items_.close(); }
  bool closed() const { return items_.closed(); }
  size_t frames_waiting() const { return frames_.load(); }

  // What a terminal sent on the record channel: a live record is queued; a
  // cut takes the records of its stream out of the queue (their cost goes
  // back to the bound) and queues the stream's catch-up. False once closed.
  bool forward(terminals::RecordMessage message);

 private:
  std::optional<Outbound> counted(std::optional<Outbound> item) {
    if (item && std::holds_alternative<FrameItem>(*item)) frames_.fetch_sub(1);
    return item;
  }
  sys::Channel<Outbound> items_;
  std::atomic<size_t> frames_{0};
  std::function<void()> on_overflow_;
  std::atomic<bool> overflowed_{false};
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

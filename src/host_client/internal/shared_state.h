#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "host_client/host_client.h"
#include "platform/sys/channel.h"
#include "platform/sys/fd.h"

// What a HostClient shares with its reader thread. Both hold it; it goes
// when both have let go, and the subscription streams end with it.
namespace host_client::client {

struct SharedState {
  // The pending-reply table: an entry is made before its request is
  // written, and only the reader takes entries out (an answer arrived, or
  // the connection ended and every waiter is to wake up with Closed).
  std::mutex pending_mutex;
  std::map<std::uint64_t, sys::OneShot<hw::FrameBody>::Sender> pending;
  // Set with the table emptied when the reader ends: an entry made after
  // that would never be answered, so its request fails at once instead.
  bool reader_ended = false;

  // One frame at a time on the write side: the client's requests, and the
  // reader's answers to the host's pings. The reader holds the write side
  // only while it answers: a link over pipes ends when the client lets its
  // write end go.
  std::mutex write_mutex;
  std::weak_ptr<const sys::Fd> write;

  std::atomic<bool> writable{true};
  std::atomic<hw::Access> admitted{hw::Access::Writable};
  Slot<hw::Access> access;
  // The last "driver_state" the host sent: whether the driving desktop reads.
  std::atomic<bool> driver_answering{true};
  Slot<bool> driver;
  Slot<std::string> urls;
  Slot<NoteChange> notes;
  Slot<hw::canvas::IntentRequest> intents;
  Slot<hw::attention::AttentionUpdate> attention;
  Slot<hw::bridge::LayerKey> outbox;
  Slot<hw::body::StampAsk> stamp_asks;
  // The "checkout_moved" pushes so far, counted by the reader before it
  // reads the next frame.
  std::atomic<std::uint64_t> checkout_moves{0};
};

// Runs the reader of one connection on a thread "korvale-host-client-reader"
// of `threads` (the client's), which ends once their stop descriptor is
// raised; the system's text when the thread could not be started.
std::expected<void, std::string> start_reader(sys::ThreadSet& threads, std::shared_ptr<const sys::Fd> read,
                                              std::shared_ptr<sys::Channel<hw::terminal::TerminalRecords>> records,
                                              std::shared_ptr<SharedState> shared);

}  // namespace host_client::client

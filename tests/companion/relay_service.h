#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companion_wire/relay_op.h"
#include "test_ca.h"

// A stand-in cloud relay: a WebSocket server over TLS on 127.0.0.1 at
// "/v1/relay". A connection's first frame must be a join; after it the
// relay forwards every send's data, which it cannot read, to the other
// role's connections of the channel as msg, and tells the channel who is
// present with peers after every join and leave. A test can make it drop
// connections, refuse joins or connections, forward each frame twice, stop
// reading while it keeps the connections open, or treat the frames it
// carries as a hostile relay may: late, held back, or not at all.
namespace companion_standin {

class RelayService {
 public:
  explicit RelayService(const TestCa& ca);
  ~RelayService();

  int port() const { return port_; }
  std::string url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/v1/relay"; }

  // Ends every connection at the TCP level, without a close frame.
  void drop_all();
  // The same for the connections joined in one role.
  void drop(companion_wire::Role role);
  // Closes each new connection as soon as it is accepted, before TLS.
  void refuse_connections(bool refuse) { refuse_ = refuse; }
  // The connections open now read one more frame and then nothing: pings
  // go unanswered, and writes to them wait once the windows are full.
  void stop_reading();
  // Answers each join with an error operation carrying `message`.
  void reject_joins(std::optional<std::string> message);
  void forward_twice(bool twice) { twice_ = twice; }
  // Sends `data` as msg to every joined connection of the role given, as a
  // relay that replays an old frame would.
  void inject(const std::string& data, companion_wire::Role to);
  // Tells every joined connection of the role given that `companions`
  // devices are on its channel, whoever is, as a relay that lies would.
  void announce(uint32_t companions, companion_wire::Role to);

  // Every frame carried from now on reaches the other end `by` later, in
  // the order sent.
  void delay(std::chrono::milliseconds by);
  // Frames for the role are dropped from now on, until called with false.
  void drop_to(companion_wire::Role to, bool drop);
  // Frames from the role are kept back from now on, until release(), which
  // carries them on in order (after the delay, if any).
  void hold_from(companion_wire::Role from);
  void release();
  // Frames sent by the role so far, and of those carried to the other role
  // and dropped on the way to it.
  size_t sent_by(companion_wire::Role from) const;
  size_t carried_to(companion_wire::Role to) const;
  size_t dropped_to(companion_wire::Role to) const;
  size_t held() const;

  std::vector<companion_wire::CloudRelayOp::Join> joins() const;
  std::vector<std::string> forwarded() const;  // the data of every send
  size_t connections() const;
  // The connections joined in the role now, on any channel.
  size_t present(companion_wire::Role role) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> twice_ = false;
  std::atomic<bool> refuse_ = false;
};

}  // namespace companion_standin

#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_client/transport.h"
#include "host_wire/frame.h"
#include "platform/sys/channel.h"
#include "platform/sys/fd.h"

// A host the test scripts frame by frame, over a real socket pair: it can
// announce any capabilities, answer late, answer wrongly, send broken bytes
// or hang up, which the real service never does.
//
//   host_client::testing::FakeHost host({.capabilities = {"notes"}});
//   auto attached = HostClient::connect_over_until(host.client_stream(), ...);  // the fake answers the opening
//   auto request = host.next();                       // what the client sent
//   host.reply(*request, host_wire::ok_response());
namespace host_client::testing {

struct FakeHostOptions {
  // Answers handshake_request and attach by itself with these; otherwise
  // they arrive through next() like every other request.
  bool answer_opening = true;
  std::vector<std::string> capabilities;
  std::uint64_t host_epoch = 77;
  host_wire::Access granted = host_wire::Access::Writable;
};

class FakeHost {
 public:
  explicit FakeHost(FakeHostOptions options = {});
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The client's end of the connection (handed out once).
  transport::SharedStream client_stream();

  // The next frame the client sent, within `limit`; nothing when none came
  // or the client hung up.
  std::optional<host_wire::HostFrame> next(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Every frame the client sent so far, the opening included.
  std::vector<host_wire::HostFrame> received() const;

  void reply(const host_wire::HostFrame& request, host_wire::FrameBody body);
  void push(host_wire::FrameBody body);
  // A frame with any request id (or none).
  void send(std::optional<std::uint64_t> request_id, host_wire::FrameBody body);
  void send_raw(std::string_view bytes);
  // Hangs up both directions.
  void close();

 private:
  void read_loop();

  FakeHostOptions options_;
  sys::Fd host_end_;
  sys::Fd client_end_;
  std::shared_ptr<sys::Channel<host_wire::HostFrame>> incoming_;
  struct Log;
  std::shared_ptr<Log> log_;
  std::thread reader_;
};

// A socket of the abstract namespace that accepts connections and never
// answers: the service that hangs in its handshake.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  // "pipe:{name}".
  std::string address() const { return address_; }
  // Closes every connection accepted so far.
  void hang_up();
  // How many connections came in so far.
  size_t accepted() const;

 private:
  std::string address_;
  sys::Fd listener_;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<sys::Fd> accepted_;
  size_t count_ = 0;
  bool stopping_ = false;
};

}  // namespace host_client::testing

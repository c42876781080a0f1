#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "korvaled/hook/answer.h"
#include "platform/sys/fd.h"

// The hook endpoint's listener: TCP on 127.0.0.1 only, a port the system
// picks (published in the endpoint file), one request per connection, at
// most 32 connections at once, each on a thread of its own and done within
// 10 seconds. There is no TLS and no keep-alive.
namespace korvaled::hook {

using namespace std::chrono_literals;

inline constexpr int kMaxConnections = 32;
inline constexpr auto kDeadline = 10s;

class Listener {
 public:
  // Binds 127.0.0.1 with port 0.
  static std::expected<std::unique_ptr<Listener>, std::string> bind();
  ~Listener();

  std::uint16_t port() const { return port_; }
  // Starts the accept thread "korvaled-hook-http"; it runs until stop().
  // Each connection is served on a thread "korvaled-hook".
  std::expected<void, std::string> serve(std::shared_ptr<HookTarget> target);
  // Ends the accept thread, then every connection: one whose request has
  // arrived whole is still answered, one still arriving ends now. Every
  // thread is joined.
  void stop();

 private:
  struct State;
  Listener(sys::Fd fd, std::uint16_t port);
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
};

// Serves one accepted connection: reads, answers, shuts it down. `deadline`
// bounds the reading.
void serve_connection(const std::shared_ptr<sys::Fd>& connection, HookTarget& target,
                      std::chrono::steady_clock::time_point deadline);

}  // namespace korvaled::hook

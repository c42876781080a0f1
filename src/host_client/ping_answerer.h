#pragma once

#include <functional>

// Who sends the answer to a host's ping. By default each connection's
// reader thread does, at once: the answer then says only that the
// connection is read. A program whose answer must say that its own loop
// runs (the desktop's window) installs an answerer for as long as that
// loop runs; each pong is handed to it as a job, and goes out only when
// the job runs:
//
//   host_client::client::PingAnswerer from_the_loop(
//       [&app](host_client::client::SendPong send) { app.foreground().post(std::move(send)); });
//   app.run();  // the pongs go out from the loop
//   // from_the_loop goes before the app
//
// Threads: the answerer is called on a connection's pong thread (never on
// its reader), one call at a time across the process, and must only queue
// the job, never wait for the loop. A job may run on any thread at any
// later time, also after its connection ended: it then sends nothing. One
// answerer at a time: a second one installed replaces the first; each
// removes only itself, and once its destructor returns it is never called
// again.
namespace host_client::client {

// Sends one pong, once: what an answerer runs from its loop.
using SendPong = std::function<void()>;
using AnswerPing = std::function<void(SendPong send)>;

class PingAnswerer {
 public:
  explicit PingAnswerer(AnswerPing answer);
  ~PingAnswerer();
  PingAnswerer(const PingAnswerer&) = delete;
  PingAnswerer& operator=(const PingAnswerer&) = delete;

 private:
  friend bool hand_to_ping_answerer(SendPong send);
  AnswerPing answer_;
};

}  // namespace host_client::client

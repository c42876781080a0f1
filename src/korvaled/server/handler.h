#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>

#include "host_wire/body.h"
#include "host_wire/frame.h"
#include "korvaled/ports/port_result.h"
#include "korvaled/server/connection.h"

// What the handlers of an attached connection's requests share: what a
// handler tells the reading loop, and the steps of answering (a refusal, a
// port's outcome, an answer computed on a worker thread).
namespace korvaled::server {

// Read on, or end the connection; an error ends it with that reason.
using Handled = std::expected<Next, Error>;

// A login shell's PATH older than this is captured anew before it is used.
inline constexpr auto kLoginPathAge = std::chrono::seconds(30);

// An answer that could not be queued means the writer has gone: the
// connection ends without an error of its own.
inline Handled read_on(bool queued) { return queued ? Next::Read : Next::EndNormally; }

bool refuse(Connection& c, const host_wire::HostFrame& frame, host_wire::ErrorCode code, std::string message);
bool refuse(Connection& c, const host_wire::HostFrame& frame, host_wire::StructuredError error);

// A port's failure, answered with the code the port chose.
bool refuse(Connection& c, const host_wire::HostFrame& frame, std::string_view prefix, const ports::PortError& error);

// The answer to a kind whose component is not part of this host.
bool not_served(Connection& c, const host_wire::HostFrame& frame);

// The port's outcome as it is, ok for a void one, or its failure.
template <typename T>
bool answer_outcome(Connection& c, const host_wire::HostFrame& frame, ports::PortResult<T> outcome,
                    std::string_view prefix) {
  if (!outcome) return refuse(c, frame, prefix, outcome.error());
  if constexpr (std::is_void_v<T>) {
    return c.answer(frame.request_id, host_wire::ok_response());
  } else {
    return c.answer(frame.request_id, std::move(*outcome));
  }
}

// Starts the one-shot worker `name` that computes an answer and queues it
// under the request's id; the connection reads on at once. A worker whose
// connection has gone drops its answer.
template <typename Work>
Handled on_worker(Connection& c, const host_wire::HostFrame& frame, std::string name, Work work) {
  auto started = spawn_for(c, std::move(name),
                           [out = c.out, epoch = c.epoch, id = frame.request_id, work = std::move(work)]() mutable {
                             (void)put(out, epoch, id, work());
                           });
  if (!started) return std::unexpected(Error::no_thread(std::move(started.error())));
  return Next::Read;
}

}  // namespace korvaled::server

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <variant>

#include "bridge_wire/envelope.h"
#include "bridge_wire/response.h"
#include "korvale-cli/tool.h"
#include "korvale-cli/transport/client_error.h"
#include "korvale-cli/transport/endpoint.h"

// The tool's handle on the bridge of the terminal it runs in: the address
// and credentials from the terminal's environment, numbered requests, and
// the reading of an answer into a response or one line for the user.
//
//   auto session = Session::from_env(tool);
//   if (!session) return std::unexpected(session.error());
//   auto reply = session->call(WireCommand::Tasks{});   // response, or the message to show
//
// One session may serve several threads at once (ask --batch).
namespace korvale_cli::session {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

using Reply = std::expected<WireResponse, client::ClientError>;
using Answer = std::expected<WireResponse, std::string>;

class Session {
 public:
  // Needs KORVALE_BRIDGE_SOCKET, KORVALE_PEER_ID and KORVALE_PEER_TOKEN
  // (set, text, not empty); KORVALE_BRIDGE_TCP is the optional second way in.
  static std::expected<Session, std::string> from_env(const Tool& tool);

  Session(client::Endpoint endpoint, bridge_wire::WireAuth auth, Clock& clock, long pid)
      : endpoint_(std::move(endpoint)), auth_(std::move(auth)), clock_(&clock), pid_(pid) {}
  Session(Session&& other) noexcept
      : endpoint_(std::move(other.endpoint_)),
        auth_(std::move(other.auth_)),
        clock_(other.clock_),
        pid_(other.pid_),
        next_id_(other.next_id_.load()) {}

  // One request with a fresh request id ("cli-<pid>-<n>", n from 1).
  Reply request(const WireCommand& command);
  // One request, then on the same connection the command `then` makes of
  // its answer (none: nothing more), under the next id: for the word that
  // the answer was written out. The first answer as answer() reads it; the
  // second's failure as its words.
  struct Followed {
    Answer first;
    std::optional<Answer> then;
    bool then_refused = false;  // the bridge answered `then` with a refusal, not the connection failing
  };
  Followed call_then(const WireCommand& command,
                     const std::function<std::optional<WireCommand>(const WireResponse& first)>& then);
  // request(), read by answer().
  Answer call(const WireCommand& command);

  // One command, tried again each second while the bridge cannot be reached
  // at all (so nothing was sent), giving up after about 14 s.
  struct GaveUp {
    std::string reason;
    std::chrono::milliseconds spent{0};
  };
  using Patient = std::variant<Reply, GaveUp>;
  Patient request_patiently(const WireCommand& command);
  // request_patiently(), a give-up said by unreachable_for, the rest by answer().
  Answer call_patiently(const WireCommand& command);

  Clock& clock() const { return *clock_; }
  const client::Endpoint& endpoint() const { return endpoint_; }
  const bridge_wire::WireAuth& auth() const { return auth_; }

 private:
  client::Endpoint endpoint_;
  bridge_wire::WireAuth auth_;
  Clock* clock_;
  long pid_;
  std::atomic<uint64_t> next_id_{1};
};

// A response, an error response as the bridge's words for people (with
// where to go next for a terminal the bridge does not know, or a tool of
// another version), or the client error's own text.
Answer answer(Reply reply);

// "unexpected <kind> reply from the bridge".
std::string unexpected(const WireResponse& response);

// Whether the terminal carries the three required variables (values not
// empty; they need not be text).
bool bridged(const Environment& env);

// The patient retry around any attempt: an Unreachable or ProxyUnreachable
// attempt is made again after 1 s until 14 s have gone by.
Session::Patient patiently(const std::function<Reply()>& attempt, Clock& clock);

// "cannot reach the Korvale bridge (<reason>) for <n> s; nothing was sent".
std::string unreachable_for(const std::string& reason, std::chrono::milliseconds spent);

// Runs the attempt and, only when it timed out (the line went out, no answer
// came), once more with the same command; says each way of failing.
Answer retry_once_on_no_answer(const std::function<Session::Patient()>& attempt);

// "cli-<pid>-<wall clock ns>-<n>", n counting the keys of this process from 0.
std::string idempotency_key(long pid, Clock& clock);

}  // namespace korvale_cli::session

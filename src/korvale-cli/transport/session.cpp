/*
 * Builds a Session from the terminal's environment, sends numbered commands through its endpoint,
 * and turns each outcome into a response or a message for the user. Replies keep the client
 * error's kind for as long as a retry may depend on it; answer() then reduces them to text.
 * patiently() repeats attempts that never reached the bridge, and retry_once_on_no_answer() adds
 * one resend after a timeout, which is the riskier case because the command may already have been
 * carried out.
 */
#include "korvale-cli/transport/session.h"

#include <fmt/format.h>

#include "bridge_wire/text.h"
#include "platform/json/json.h"

namespace korvale_cli::session {
namespace {

// The order matters: from_env() reads the values by index as socket, peer id and token, and names
// the first one that is missing.
constexpr const char* kRequired[] = {"KORVALE_BRIDGE_SOCKET", "KORVALE_PEER_ID", "KORVALE_PEER_TOKEN"};

constexpr std::string_view kNotRegisteredHint =
    "open this terminal's canvas in Korvale, or if it is open, restart this terminal from its node's menu (Restart)";

// Shared by the whole process and not held per session, so keys stay distinct even with the same
// pid and clock reading.
std::atomic<uint64_t> keys_made{0};

// Rounds to the nearest second: 14,499 ms gives 14 and 14,500 ms gives 15. A negative span counts
// as 0, as the cast would otherwise wrap to a huge number.
uint64_t rounded_seconds(std::chrono::milliseconds spent) {
  const auto ms = spent.count() < 0 ? 0 : static_cast<uint64_t>(spent.count());
  return (ms + 500) / 1000;
}

}  // namespace

std::expected<Session, std::string> Session::from_env(const Tool& tool) {
  std::string values[3];
  for (size_t k = 0; k < 3; ++k) {
    const auto value = tool.env.text(kRequired[k]);
    if (!value || value->empty()) {
      return std::unexpected(fmt::format("{} is not set; run this command inside a Korvale terminal", kRequired[k]));
    }
    values[k] = std::string(*value);
  }
  auto endpoint = client::Endpoint::with_tcp(values[0], tool.env.text("KORVALE_BRIDGE_TCP"), tool.env);
  // The session keeps a pointer to the tool's clock, so that clock must outlive it.
  return Session(std::move(endpoint), bridge_wire::WireAuth{values[1], values[2]}, *tool.clock, tool.pid);
}

// The atomic counter gives threads that share the session different ids. A patient retry comes
// through here again, so each attempt has its own id.
Reply Session::request(const WireCommand& command) {
  const std::string id = fmt::format("cli-{}-{}", pid_, next_id_.fetch_add(1));
  return endpoint_.request(auth_, id, command, *clock_);
}

Answer Session::call(const WireCommand& command) { return answer(request(command)); }

Session::Followed Session::call_then(const WireCommand& command,
                                     const std::function<std::optional<WireCommand>(const WireResponse&)>& then) {
  const std::string id = fmt::format("cli-{}-{}", pid_, next_id_.fetch_add(1));
  auto followed = endpoint_.request_then(auth_, id, command, *clock_, [&](const WireResponse& first) {
    std::optional<bridge_wire::WireRequest> next;
    // The next id is taken only when there is a second command, so a declined follow-up leaves no
    // gap in the numbers.
    if (auto word = then(first)) {
      next = bridge_wire::WireRequest{bridge_wire::kProtocolVersion,
                                      fmt::format("cli-{}-{}", pid_, next_id_.fetch_add(1)), auth_, std::move(*word)};
    }
    return next;
  });
  if (!followed) return {answer(std::unexpected(std::move(followed.error()))), std::nullopt};
  Followed out{answer(std::move(followed->first)), std::nullopt};
  if (followed->then) {
    // Has to come before the move below, which empties the second reply. A failed connection has
    // no value here, so only an error response from the bridge counts as a refusal.
    out.then_refused = followed->then->has_value() && (*followed->then)->get_if<WireResponse::Error>() != nullptr;
    out.then = answer(std::move(*followed->then));
  }
  return out;
}

Session::Patient Session::request_patiently(const WireCommand& command) {
  return patiently([&] { return request(command); }, *clock_);
}

Answer Session::call_patiently(const WireCommand& command) {
  Patient outcome = request_patiently(command);
  if (const auto* gave_up = std::get_if<GaveUp>(&outcome)) {
    return std::unexpected(unreachable_for(gave_up->reason, gave_up->spent));
  }
  return answer(std::move(std::get<Reply>(outcome)));
}

Answer answer(Reply reply) {
  if (!reply) return std::unexpected(reply.error().text());
  if (const auto* e = reply->get_if<WireResponse::Error>()) {
    // The bridge words each refusal for people, with what to do; the wire's
    // code for it tells them nothing more.
    using bridge_wire::ErrorCode;
    switch (e->code) {
      case ErrorCode::AuthenticationFailed:
        // The bridge no longer counts this terminal among its canvas's
        // agents: what brings it back is in Korvale, so say where.
        return std::unexpected(fmt::format("{}; {}", e->message, kNotRegisteredHint));
      case ErrorCode::UnsupportedVersion:
        return std::unexpected(fmt::format("{}; {}", e->message, client::kOtherVersion));
      default:
        return std::unexpected(e->message);
    }
  }
  return std::move(*reply);
}

std::string unexpected(const WireResponse& response) {
  const std::string_view name = response.name();
  return fmt::format("the Korvale bridge answered with {}, which is not what was asked; {}",
                     name.empty() ? "an unknown reply" : "a " + std::string(name) + " reply", client::kOtherVersion);
}

// Reads raw values where from_env() wants text, so a terminal can count as bridged and still be
// turned down by from_env().
bool bridged(const Environment& env) {
  for (const char* name : kRequired) {
    const auto value = env.raw(name);
    if (!value || value->empty()) return false;
  }
  return true;
}

// Only the two unreachable kinds are tried again. Anything else, a timeout included, is returned
// at once, because the command may have gone out.
Session::Patient patiently(const std::function<Reply()>& attempt, Clock& clock) {
  const auto start = clock.now();
  for (;;) {
    Reply reply = attempt();
    std::string reason;
    if (!reply && reply.error().kind == client::ClientError::Kind::Unreachable) {
      reason = reply.error().detail;
    } else if (!reply && reply.error().kind == client::ClientError::Kind::ProxyUnreachable) {
      reason = "through the proxy, the bridge isn't reachable";
    } else {
      return reply;
    }
    const auto now = clock.now();
    const auto spent =
        now > start ? std::chrono::duration_cast<std::chrono::milliseconds>(now - start) : std::chrono::milliseconds(0);
    // Checked after the attempt and before the sleep, so there is at least one attempt and no
    // useless last wait. The time spent can pass 14 s by the length of an attempt.
    if (spent >= std::chrono::seconds(14)) return Session::GaveUp{std::move(reason), spent};
    clock.sleep(std::chrono::seconds(1));
  }
}

std::string unreachable_for(const std::string& reason, std::chrono::milliseconds spent) {
  return fmt::format("cannot reach the Korvale bridge ({}) for {} s; nothing was sent", reason, rounded_seconds(spent));
}

Answer retry_once_on_no_answer(const std::function<Session::Patient()>& attempt) {
  // The pointer returned leads into the outcome passed in, so it is good only while that outcome
  // lives unchanged.
  const auto timed_out = [](const Session::Patient& p) -> const client::ClientError* {
    const auto* reply = std::get_if<Reply>(&p);
    if (reply && !*reply && (*reply).error().kind == client::ClientError::Kind::Timeout) return &(*reply).error();
    return nullptr;
  };
  Session::Patient first = attempt();
  if (const auto* gave_up = std::get_if<Session::GaveUp>(&first)) {
    return std::unexpected(unreachable_for(gave_up->reason, gave_up->spent));
  }
  const client::ClientError* first_timeout = timed_out(first);
  if (!first_timeout) return answer(std::move(std::get<Reply>(first)));
  const uint64_t first_seconds = first_timeout->seconds;

  Session::Patient second = attempt();
  if (const auto* gave_up = std::get_if<Session::GaveUp>(&second)) {
    // The plain give-up message says nothing was sent, which would be wrong here: the first
    // attempt did go out and may have taken effect.
    return std::unexpected(fmt::format(
        "the Korvale bridge didn't answer within {} s, then couldn't be reached for {} s; the task may have been "
        "made \u2014 run korvale tasks before sending again",
        first_seconds, rounded_seconds(gave_up->spent)));
  }
  if (const auto* again = timed_out(second)) {
    return std::unexpected(fmt::format("the Korvale bridge didn't answer within {} s, twice", again->seconds));
  }
  return answer(std::move(std::get<Reply>(second)));
}

std::string idempotency_key(long pid, Clock& clock) {
  return fmt::format("cli-{}-{}-{}", pid, clock.wall_ns(), keys_made.fetch_add(1));
}

}  // namespace korvale_cli::session

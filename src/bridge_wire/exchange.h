#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge_wire/envelope.h"
#include "bridge_wire/error.h"
#include "bridge_wire/frame.h"
#include "bridge_wire/response.h"

// One exchange as the host serves it, without sockets: the envelope's checks
// in their order, and the turn of one line on a connection.
namespace bridge_wire {

inline constexpr std::string_view kNotRegistered = "this terminal is not registered with the bridge";
inline constexpr std::string_view kUnsupportedVersion = "unsupported bridge protocol version ";
// The tool's text for a reply line that ended without its newline.
inline constexpr std::string_view kBridgeClosed = "the bridge closed the connection";
// What the tool puts before a reply's FrameError text or kBridgeClosed.
inline constexpr std::string_view kReplyNotValid = "bridge reply was not valid: ";

// The envelope checks, in order: the version (nothing else is looked at
// when it is not 1); identify, answered with `endpoint` without looking at
// `auth`; `authenticate(auth)`; then `carry_out(request)` gives the answer.
// Every refusal is an `error` response.
template <typename Authenticate, typename CarryOut>
WireResponse answer_request(const WireRequest& request, std::string_view endpoint, Authenticate&& authenticate,
                            CarryOut&& carry_out) {
  if (request.version != kProtocolVersion) {
    return error(ErrorCode::UnsupportedVersion, std::string(kUnsupportedVersion) + std::to_string(request.version));
  }
  if (request.command.kind() == CommandKind::Identify) return WireResponse::Identified{std::string(endpoint)};
  if (!authenticate(request.auth)) return error(ErrorCode::AuthenticationFailed, std::string(kNotRegistered));
  return carry_out(request);
}

enum class Transport {
  LocalSocket,  // serves the next line after an undecodable one
  LoopbackTcp,  // closes after answering an undecodable line
};

struct LineTurn {
  std::string reply_line;  // to be written whole
  bool keep_open = false;  // read the next line on this connection afterwards
};

// The reply to a line that did not decode: version 1, no request id, and
// `invalid_request` with the FrameError's text.
WireReply frame_error_reply(const FrameError& error);

// The host's turn for one line read from a connection (up to and including
// its newline, or cut off by the limit or the end of the input). `answer`
// gives the response of a decoded request (usually through answer_request).
// Precondition: `line` is not empty; when nothing at all was read the
// connection ends without a reply.
template <typename Answer>
LineTurn answer_line(std::string_view line, Transport transport, Answer&& answer) {
  const bool whole = !line.empty() && line.back() == '\n';
  auto request = decode_line<WireRequest>(line);
  if (!request) {
    return LineTurn{encode_line(frame_error_reply(request.error())), whole && transport == Transport::LocalSocket};
  }
  const WireRequest& decoded = *request;
  const WireReply reply{kProtocolVersion, decoded.request_id, answer(decoded)};
  return LineTurn{encode_line(reply), whole};
}

// The tool's reading of the one reply line it waited for (read up to its
// newline, at most limits::kReplyLineBytes): the reply, or ReplyCut for a
// line that ended early and ReplyNotValid for one that does not decode (the
// texts kReplyNotValid followed by kBridgeClosed or the FrameError's). The
// reply's version and request id are not compared with the request's.
std::expected<WireReply, Error> read_reply_line(std::string_view line);

}  // namespace bridge_wire

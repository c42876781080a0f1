#include "bridge_wire/exchange.h"

namespace bridge_wire {

WireReply frame_error_reply(const FrameError& e) {
  return WireReply{kProtocolVersion, std::string(), error(ErrorCode::InvalidRequest, e.text())};
}

std::expected<WireReply, Error> read_reply_line(std::string_view line) {
  if ((line.empty() || line.back() != '\n') && line.size() < limits::kReplyLineBytes) {
    return std::unexpected(Error::reply_cut());
  }
  auto reply = decode_line<WireReply>(line);
  if (!reply) return std::unexpected(Error::reply_not_valid(std::move(reply.error())));
  return std::move(*reply);
}

}  // namespace bridge_wire

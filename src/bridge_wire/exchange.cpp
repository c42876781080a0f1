#include "bridge_wire/exchange.h"

namespace bridge_wire {

WireReply frame_error_reply(const FrameError& e) {
  return WireReply{kProtocolVersion, std::string(), error(ErrorCode::InvalidRequest, e.text())};
}

}  // namespace bridge_wire

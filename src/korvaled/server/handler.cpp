#include "korvaled/server/handler.h"

#include "host_wire/body.h"

namespace korvaled::server {

namespace hw = host_wire;

bool refuse(Connection& c, const hw::HostFrame& frame, hw::ErrorCode code, std::string message) {
  return c.answer(frame.request_id, hw::error_response(code, std::move(message)));
}

bool refuse(Connection& c, const hw::HostFrame& frame, hw::StructuredError error) {
  // Built in place, as error_response does.
  hw::FrameBody out(std::in_place_type<hw::body::Response>);
  std::get<hw::body::Response>(out).payload.emplace<hw::response::Error>(std::move(error));
  return c.answer(frame.request_id, std::move(out));
}

bool refuse(Connection& c, const hw::HostFrame& frame, std::string_view prefix, const ports::PortError& error) {
  return refuse(c, frame, error.code, std::string(prefix) + error.message);
}

bool not_served(Connection& c, const hw::HostFrame& frame) {
  return c.answer(frame.request_id, hw::body::UnsupportedOperation{kind_name(frame.body)});
}

}  // namespace korvaled::server

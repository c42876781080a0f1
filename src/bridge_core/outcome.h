#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "bridge_wire/error_code.h"
#include "bridge_wire/portal_op.h"
#include "bridge_wire/response.h"

// What Bridge::handle gives the server for one request: the answer, or what
// to wait for, or a portal call to make without the bridge held. The bridge
// itself never waits.
namespace bridge_core {

namespace outcome {
struct Reply {
  bridge_wire::WireResponse response;
};
// Wait for the terminal's next task.
struct NextTask {
  uint64_t peer = 0;
  uint64_t timeout_ms = 0;
  // The asker confirms what it wrote out: the answer says it waits for that.
  bool confirms = false;
};
// Wait for a task's result, ticking the bridge at least once a second.
struct WaitResult {
  std::string task_id;
  uint64_t peer = 0;
  uint64_t timeout_ms = 0;
};
// Wait for the desktop's answer to a canvas intent.
struct WaitIntent {
  std::string intent_id;
  uint64_t timeout_ms = 0;
};
// Wait for another machine's reply to a forwarded request.
struct WaitReply {
  std::string request_id;
  uint64_t timeout_ms = 0;
};
// Run an operation on a portal's page.
struct Portal {
  bridge_wire::portal::PortalOp op;
  std::string address;
  uint64_t portal = 0;
};
struct PortalClose {
  uint64_t portal = 0;
};
}  // namespace outcome

using Outcome = std::variant<outcome::Reply, outcome::NextTask, outcome::WaitResult, outcome::WaitIntent,
                             outcome::WaitReply, outcome::Portal, outcome::PortalClose>;

// An answer now.
Outcome reply(bridge_wire::WireResponse response);
// The `error` answer with its code and message.
Outcome err(bridge_wire::ErrorCode code, std::string message);
// The `identified` answer.
Outcome identified(std::string endpoint);

// The response of an Outcome::Reply; nothing for the other cases.
const bridge_wire::WireResponse* reply_of(const Outcome& outcome);

}  // namespace bridge_core

#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "bridge_core/federation.h"
#include "bridge_core/host.h"
#include "bridge_core/peers/peers.h"
#include "bridge_core/requests/requests.h"
#include "bridge_core/tasks/task_book.h"
#include "bridge_core/tasks/task_flow.h"
#include "bridge_core/typing/typing.h"

// Work that crosses machines: the items other machines forward to this
// bridge, what becomes of this bridge's own items once they were carried,
// and the tick's steps that fail or deliver tasks that crossed.
namespace bridge_core {

class Crossing {
 public:
  Crossing(const Peers& peers, TaskBook& book, Typing& typing, TaskFlow& flow, Requests& requests)
      : peers_(peers), book_(book), typing_(typing), flow_(flow), requests_(requests) {}
  Crossing(const Crossing&) = delete;
  Crossing& operator=(const Crossing&) = delete;

  federation::AcceptResult accept_forwarded(BridgeHost& host, std::string_view from_host, const hw::OutboxItem& item);
  bool ack_forwarded(std::string_view id);
  bool reject_forwarded(BridgeHost& host, std::string_view id, std::string_view reason);

  // ---- the tick's steps ---------------------------------------------------------

  size_t fail_lost_forwards(BridgeHost& host);
  size_t fail_departed_forwards(BridgeHost& host);
  size_t deliver_forwarded(BridgeHost& host);

 private:
  federation::AcceptResult accept_task(BridgeHost& host, std::string_view from_host, const hw::forwarded::Task& task);
  federation::AcceptResult accept_request(BridgeHost& host, std::string_view from_host, const hw::OutboxItem& item,
                                          const hw::forwarded::Request& request);
  federation::AcceptResult accept_result(BridgeHost& host, std::string_view from_host,
                                         const hw::forwarded::Result& result);
  // The outbox item of that id, taken out of the outbox (saved from this
  // point); none when no such item waits.
  std::optional<hw::OutboxItem> take_from_outbox(std::string_view id);
  tasks::TaskStore& store() { return book_.store(); }

  const Peers& peers_;
  TaskBook& book_;
  Typing& typing_;
  TaskFlow& flow_;
  Requests& requests_;
};

}  // namespace bridge_core

#include "bridge_core/bridge.h"
#include "bridge_core/bridge_parts.h"

// The periodic pass, in its order: end the holds of waiters that did not
// take their task in time, fail tasks whose time or token budget ran
// out and those whose recipient's program ended (its terminal ended or was
// started again, or Korvale restarted), type in kept notices and held tasks
// once their agent is at its ready prompt, hand held tasks to a substitute,
// and move work that crosses machines along.
namespace bridge_core {

size_t Bridge::tick(BridgeHost& host) {
  BridgeParts& p = *parts_;
  // Nobody waits on what the pass changes: it is saved when it can be, never taken back.
  p.book.store().forget_savepoint();
  size_t count = p.flow.end_lapsed_holds(host);
  count += p.flow.expire_overdue(host);
  count += p.flow.fail_ended_deliveries(host);
  p.typing.type_kept(host);
  count += p.flow.deliver_held(host);
  count += p.flow.reroute_held(host);
  count += p.crossing.fail_lost_forwards(host);
  if (!p.peers.topology().agents.empty()) count += p.crossing.fail_departed_forwards(host);
  if (!p.book.unsaved()) {
    count += p.crossing.deliver_forwarded(host);
    if (!p.book.store().requests.empty()) count += p.requests.run_requests(host);
  }
  p.book.tell();
  return count;
}

}  // namespace bridge_core

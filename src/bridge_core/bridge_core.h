#pragma once

// The bridge of one canvas layer, without its transport.
//
//   bridge_core::tasks::TaskStore store = bridge_core::tasks::load_file(path, now_secs)->store;
//   store.resume(session);  // this run's task ids: "task-<session>-1", ...
//   bridge_core::Bridge bridge(endpoint_name, topology, std::move(store));
//   bridge.set_observer(std::move(usage_observer), now_ms);
//   bridge.set_token(7, token);  // terminal-7 may now make requests
//
//   // for every request line (bridge_net holds the lock and does the waiting):
//   bridge_core::Outcome out = bridge.handle(host, request);
//   // on the host's timer, every 500 ms:
//   bridge.tick(host);
//   // after either: save bridge.tasks_change(), the changes since the last save
//   // (on disk first when bridge.change_awaits_disk()); then bridge.change_saved(),
//   // or bridge.change_not_saved(host) to take back what the answer was to confirm.
//
// `host` is the layer's BridgeHost: terminals, notes, the desktop, the clock
// and the audit log. The bridge never blocks; an Outcome other than a Reply
// asks the caller to wait for a task, a result, an intent or a reply, or to
// run a portal operation without the bridge held.
#include "bridge_core/bridge.h"
#include "bridge_core/contracts.h"
#include "bridge_core/federation.h"
#include "bridge_core/host.h"
#include "bridge_core/ids.h"
#include "bridge_core/observer.h"
#include "bridge_core/outcome.h"
#include "bridge_core/safe_text.h"
#include "bridge_core/subagents.h"
#include "bridge_core/tasks/task_file.h"
#include "bridge_core/tasks/tasks.h"

#pragma once

// A layer's bridge served to the agents of its terminals.
//
//   auto shared = bridge_net::server::Shared::with_limits(
//       {std::move(bridge), std::make_unique<DaemonHost>(...)}, saver);
//   auto server = bridge_net::server::start(run_dir, bridge_net::endpoint_name(ws, canvas, layer), shared);
//   if (!server) return fail((server.error()));
//   (*server)->listen_tcp(loopback_address);      // optional
//   ...
//   shared->tick();                                // every 500 ms
//   shared->forward(from_host, item);              // items from other machines
//   shared->lock().bridge().set_token(node, token);
//   server->reset();                               // stops it: threads ended, socket file removed
#include "bridge_net/endpoint_name.h"
#include "bridge_net/portal_calls.h"
#include "bridge_net/proc_net.h"
#include "bridge_net/server.h"
#include "bridge_net/shared.h"

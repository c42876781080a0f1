#pragma once

#include "host_client/ping_answerer.h"

// The reader's side of ping_answerer.h.
namespace host_client::client {

// Hands `send` to the installed answerer, under the lock its removal
// takes; false when none is installed (the caller then sends the pong
// itself).
bool hand_to_ping_answerer(SendPong send);

}  // namespace host_client::client

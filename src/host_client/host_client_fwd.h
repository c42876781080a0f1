#pragma once

// The client by name, for headers that hold one by pointer: host_client.h
// brings every host frame with it.
namespace host_client::client {
class HostClient;
}  // namespace host_client::client

namespace host_client {
using client::HostClient;
}  // namespace host_client

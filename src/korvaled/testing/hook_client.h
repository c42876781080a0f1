#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvaled/testing/test_client.h"

// An agent's side of the hook endpoint, as tests play it: the credentials a
// terminal finds in its environment, a request as an agent's hook posts it,
// and the status the endpoint answers.
namespace korvaled::testing {

// The value of NAME in `env` output read from a terminal (lines
// "NAME=value", the terminal's carriage returns included).
std::optional<std::string> env_value(const std::string& output, const std::string& name);

// The loopback port the service published for its hook endpoint.
std::optional<std::uint16_t> hook_port(const ServiceProcess& service);

// A POST of `json` to /v1/hook with a terminal's token, peer name and bridge.
std::string hook_post(const std::string& token, const std::string& peer, const std::string& bridge,
                      const std::string& json);

// Sends one request and reads the connection to its end; the status of the
// answer, 0 when none came.
int hook_status(std::uint16_t port, const std::string& request);

}  // namespace korvaled::testing

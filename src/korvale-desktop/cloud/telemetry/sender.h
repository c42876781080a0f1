// The telemetry sender: what the queues hold and the user's consent and the
// policies allow goes to the cloud service, a minute after start and then
// every six hours. A queue is forgotten only once the service took it (2xx).
//
//   telemetry::start(telemetry, *account::cloud_url(env));   // thread "telemetry"
#pragma once

#include <chrono>
#include <string>

#include "entitlement/org_policy.h"
#include "korvale-desktop/cloud/telemetry/telemetry_state.h"

namespace account {
class Client;
}

namespace korvale_desktop::cloud::telemetry {

inline constexpr std::string_view kHeartbeatsPath = "/v1/telemetry/heartbeats";
inline constexpr std::string_view kEventsPath = "/v1/telemetry/events";

// How many lines of each queue one send took to the service.
struct Sent {
  std::size_t heartbeats = 0;
  std::size_t events = 0;
  friend bool operator==(const Sent&, const Sent&) = default;
};

// One send of `cell`'s queues: heartbeats with heartbeat consent and a cap
// above off, events with usage consent and the usage cap. The lock is held
// only to read and to forget.
Sent send_queued(const account::Client& client, Telemetry& cell, entitlement::TelemetryCap cap);

struct Schedule {
  std::chrono::milliseconds first = std::chrono::minutes(1);  // after STARTED
  std::chrono::milliseconds every = std::chrono::hours(6);
};

// Starts the thread "telemetry" sending `cell` to the service at
// `cloud_url`, under the policies in force at each send; false when the
// thread could not be started, or was already. `cell` ends it.
bool start(Telemetry& cell, const std::string& cloud_url, Schedule schedule = {});

}  // namespace korvale_desktop::cloud::telemetry

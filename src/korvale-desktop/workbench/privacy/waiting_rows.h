// What the privacy sheet shows, worked out from the consent, the policy's
// ceiling and the queues: the two choices as shown and locked, and the
// waiting list's lines. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "entitlement/org_policy.h"
#include "telemetry/telemetry.h"

namespace korvale_desktop::workbench::privacy {

// The waiting list shows this many rows at most, then "and {} more".
inline constexpr std::size_t kShownRows = 30;

struct Choices {
  bool heartbeat = false;
  bool usage = false;
  bool heartbeat_locked = false;
  bool usage_locked = false;
  friend bool operator==(const Choices&, const Choices&) = default;
};

// Without a consent (telemetry not set up) its defaults count: heartbeat on,
// usage off. A choice above the ceiling shows off and is locked.
Choices choices(const std::optional<::telemetry::Consent>& consent, entitlement::TelemetryCap ceiling);

// "A session of 1.4.2 on linux: ended cleanly".
std::string heartbeat_row(const ::telemetry::Heartbeat& heartbeat);
// "canvas opened: nodes=12, layers=2 (1.4.2)".
std::string event_row(const ::telemetry::Envelope& envelope);

// The heartbeats (when their consent is on), then the events (when theirs
// is), each in queue order.
std::vector<std::string> waiting_rows(const ::telemetry::Consent& consent,
                                      const std::vector<::telemetry::Heartbeat>& heartbeats,
                                      const std::vector<::telemetry::Envelope>& events);

}  // namespace korvale_desktop::workbench::privacy

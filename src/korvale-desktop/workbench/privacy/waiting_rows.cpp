/*
 * Turns telemetry records and a consent into plain text and flags that a view can draw as they
 * are. The list is built in one pass: waiting_rows takes each record its consent admits and hands
 * it to the row function of its kind, and both kinds end in the same version text. The choices are
 * worked out apart from the list. Nothing here keeps state, so the calls may come in any order.
 */
#include "korvale-desktop/workbench/privacy/waiting_rows.h"

#include <algorithm>

#include <fmt/format.h>

namespace korvale_desktop::workbench::privacy {

namespace {

std::string version_text(const ::telemetry::Version& v) { return fmt::format("{}.{}.{}", v[0], v[1], v[2]); }

}  // namespace

Choices choices(const std::optional<::telemetry::Consent>& consent, entitlement::TelemetryCap ceiling) {
  using entitlement::TelemetryCap;
  const ::telemetry::Consent held = consent.value_or(::telemetry::Consent{});
  Choices out;
  // The caps are compared by order. A ceiling of Heartbeat leaves the heartbeat free and locks
  // usage, so a held usage of true shows as off.
  out.heartbeat_locked = ceiling < TelemetryCap::Heartbeat;
  out.usage_locked = ceiling < TelemetryCap::Usage;
  out.heartbeat = held.heartbeat && !out.heartbeat_locked;
  out.usage = held.usage && !out.usage_locked;
  return out;
}

std::string heartbeat_row(const ::telemetry::Heartbeat& heartbeat) {
  return fmt::format("A session of {} on {}: {}", version_text(heartbeat.version), ::telemetry::os_text(heartbeat.os),
                     heartbeat.clean_exit ? "ended cleanly" : "did not end cleanly");
}

std::string event_row(const ::telemetry::Envelope& envelope) {
  // A copy, because the replacement below works in place.
  std::string name = envelope.event.name;
  std::replace(name.begin(), name.end(), '_', ' ');
  std::string fields;
  for (const auto& [key, value] : envelope.event.fields) {
    if (!fields.empty()) fields += ", ";
    fields += fmt::format("{}={}", key, value);
  }
  // Without fields the colon is left out too, as in "canvas opened (1.4.2)".
  if (!fields.empty()) name += ": " + fields;
  return fmt::format("{} ({})", name, version_text(envelope.version));
}

std::vector<std::string> waiting_rows(const ::telemetry::Consent& consent,
                                      const std::vector<::telemetry::Heartbeat>& heartbeats,
                                      const std::vector<::telemetry::Envelope>& events) {
  std::vector<std::string> rows;
  if (consent.heartbeat) {
    for (const auto& beat : heartbeats) rows.push_back(heartbeat_row(beat));
  }
  if (consent.usage) {
    for (const auto& event : events) rows.push_back(event_row(event));
  }
  return rows;
}

}  // namespace korvale_desktop::workbench::privacy

#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/json.h"

// The one record in which an organisation, or the administrator of this
// computer, restricts what may run here. It travels as one JSON form in
// service answers, policy changes, team files and the managed policy file.
//
//   auto policy = entitlement::read_policy(text);        // from a file's text
//   if (!policy) report(policy.error().text());
//   std::string body = json::write(*policy);             // all eight keys, in order
//
// The three lists mean: no list, no restriction; a list, even an empty one,
// only what it names (so an empty list allows nothing). Entries are kept as
// read, order and repeats included; how they match is effective.h's job.
namespace entitlement {

// Telemetry levels, weakest first: the ranks compare with < and >.
enum class TelemetryCap : std::uint8_t {
  Off,
  Heartbeat,
  Usage,
};

struct OrgPolicy {
  std::string org_id;
  std::optional<std::vector<std::string>> allowed_presets;
  bool sandbox_required_for_skip = false;
  std::optional<std::vector<std::string>> remote_hosts;
  std::optional<std::string> update_channel;
  std::optional<std::vector<std::string>> allowed_models;
  std::optional<TelemetryCap> max_telemetry;  // none: no cap
  bool forbid_raw_input = false;

  // A copy that shares nothing with this one.
  OrgPolicy clone() const { return *this; }

  friend bool operator==(const OrgPolicy&, const OrgPolicy&) = default;
};

// Reads a policy from JSON text holding one object, or an array read by
// position in field order (at most eight values). Unknown keys are skipped;
// a key given twice is refused.
std::expected<OrgPolicy, json::Error> read_policy(std::string_view text);

}  // namespace entitlement

template <>
struct json::Describe<entitlement::TelemetryCap> {
  using E = entitlement::TelemetryCap;
  static constexpr auto enumeration =
      json::enumeration<E>("TelemetryCap", {{E::Off, "off"}, {E::Heartbeat, "heartbeat"}, {E::Usage, "usage"}})
          .only_strings();
};

// Every member may be missing (its default) and every member is written, an
// absent list or text as null: readers elsewhere tell "no list" from "empty
// list" by that null.
template <>
struct json::Describe<entitlement::OrgPolicy> {
  using T = entitlement::OrgPolicy;
  static constexpr auto record =
      json::record<T>("OrgPolicy", json::field("org_id", &T::org_id, json::Default),
                      json::field("allowed_presets", &T::allowed_presets, json::Default),
                      json::field("sandbox_required_for_skip", &T::sandbox_required_for_skip, json::Default),
                      json::field("remote_hosts", &T::remote_hosts, json::Default),
                      json::field("update_channel", &T::update_channel, json::Default),
                      json::field("allowed_models", &T::allowed_models, json::Default),
                      json::field("max_telemetry", &T::max_telemetry, json::Default),
                      json::field("forbid_raw_input", &T::forbid_raw_input, json::Default))
          .with_array_form();
};

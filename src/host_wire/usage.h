/*
 * Defines the messages a desktop and a host exchange about usage facts, with the JSON description
 * of each. A Config switches collection for a consumer, a Pull asks for facts after a sequence
 * number, a Batch answers with lines and the cursor reached, and an Ack names a spool and a
 * sequence number in it. consumer_id ties the desktop's messages together, while spool_id ties a
 * cursor to the spool it counts in. The types only hold data: no range or order is checked here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

// Usage statistics between a desktop (the consumer) and a host's fact
// spool: switching collection on or off, pulling fact lines by cursor,
// acknowledging them.
namespace host_wire::usage {

// Either time bound may be set without the other. An unset bound differs from 0, which is a
// millisecond value like any other.
struct Config {
  std::string consumer_id;
  bool enabled = false;
  std::optional<int64_t> since_ms;
  std::optional<int64_t> until_ms;
  friend bool operator==(const Config&, const Config&) = default;
};

// spool_id may be left unset here, whereas an Ack has to name its spool. Numbers are unsigned, and
// after_seq starts at 0.
struct Pull {
  std::string consumer_id;
  std::optional<std::string> spool_id;
  uint64_t after_seq = 0;
  uint32_t max_bytes = 0;
  friend bool operator==(const Pull&, const Pull&) = default;
};

// One spooled fact line; `fact` is the stored JSON text, carried verbatim.
struct FactLine {
  uint64_t seq = 0;
  json::Raw fact;
  friend bool operator==(const FactLine&, const FactLine&) = default;
};

enum class GapReason {
  Evicted,
  ConsumerExpired
};

struct Gap {
  uint64_t seq_from = 0;
  uint64_t seq_to = 0;
  GapReason reason = GapReason::Evicted;
  friend bool operator==(const Gap&, const Gap&) = default;
};

// A period has a start but may lack an end.
struct Period {
  int64_t since_ms = 0;
  std::optional<int64_t> until_ms;
  friend bool operator==(const Period&, const Period&) = default;
};

// A default Batch is a valid empty answer: no facts, last_seq 0, nothing more to fetch and no gap.
struct Batch {
  std::optional<std::string> spool_id;
  std::vector<FactLine> facts;
  uint64_t last_seq = 0;
  bool more = false;
  std::optional<Gap> gap;
  std::vector<Period> periods;
  std::optional<int64_t> expired_ms;
  bool log_reading_disabled = false;
  std::optional<std::string> host_id;
  std::optional<std::string> host_name;
  friend bool operator==(const Batch&, const Batch&) = default;
};

struct Ack {
  std::string consumer_id;
  std::string spool_id;
  uint64_t seq = 0;
  friend bool operator==(const Ack&, const Ack&) = default;
};

}  // namespace host_wire::usage

template <>
struct json::Describe<host_wire::usage::GapReason> {
  // These strings are what travels. An enumerator can be renamed freely, but a changed string no
  // longer matches what a peer sends.
  static constexpr auto enumeration = json::enumeration<host_wire::usage::GapReason>(
      "GapReason", {{host_wire::usage::GapReason::Evicted, "evicted"},
                    {host_wire::usage::GapReason::ConsumerExpired, "consumer_expired"}});
};

template <>
struct json::Describe<host_wire::usage::Config> {
  using T = host_wire::usage::Config;
  static constexpr auto record = json::record<T>(
      "Config", json::field("consumer_id", &T::consumer_id), json::field("enabled", &T::enabled),
      json::field("since_ms", &T::since_ms, json::OmitAbsent), json::field("until_ms", &T::until_ms, json::OmitAbsent));
};
template <>
struct json::Describe<host_wire::usage::Pull> {
  using T = host_wire::usage::Pull;
  static constexpr auto record = json::record<T>(
      "Pull", json::field("consumer_id", &T::consumer_id), json::field("spool_id", &T::spool_id, json::OmitAbsent),
      json::field("after_seq", &T::after_seq), json::field("max_bytes", &T::max_bytes));
};
template <>
struct json::Describe<host_wire::usage::FactLine> {
  using T = host_wire::usage::FactLine;
  static constexpr auto record =
      json::record<T>("FactLine", json::field("seq", &T::seq), json::field("fact", &T::fact));
};
template <>
struct json::Describe<host_wire::usage::Gap> {
  using T = host_wire::usage::Gap;
  static constexpr auto record = json::record<T>("Gap", json::field("seq_from", &T::seq_from),
                                                 json::field("seq_to", &T::seq_to), json::field("reason", &T::reason));
};
template <>
struct json::Describe<host_wire::usage::Period> {
  using T = host_wire::usage::Period;
  static constexpr auto record = json::record<T>("Period", json::field("since_ms", &T::since_ms),
                                                 json::field("until_ms", &T::until_ms, json::OmitAbsent));
};
template <>
struct json::Describe<host_wire::usage::Batch> {
  using T = host_wire::usage::Batch;
  // periods and log_reading_disabled pair a flag for leaving the field out with Default, which
  // accepts its absence on reading; dropping Default alone would make a written batch unreadable.
  // facts, last_seq and more carry no flag, so they are written even when empty, 0 or false.
  static constexpr auto record = json::record<T>(
      "Batch", json::field("spool_id", &T::spool_id, json::OmitAbsent), json::field("facts", &T::facts),
      json::field("last_seq", &T::last_seq), json::field("more", &T::more),
      json::field("gap", &T::gap, json::OmitAbsent),
      json::field("periods", &T::periods, json::Default | json::OmitEmpty),
      json::field("expired_ms", &T::expired_ms, json::OmitAbsent),
      json::field("log_reading_disabled", &T::log_reading_disabled, json::Default | json::OmitDefault),
      json::field("host_id", &T::host_id, json::OmitAbsent), json::field("host_name", &T::host_name, json::OmitAbsent));
};
template <>
struct json::Describe<host_wire::usage::Ack> {
  using T = host_wire::usage::Ack;
  static constexpr auto record = json::record<T>("Ack", json::field("consumer_id", &T::consumer_id),
                                                 json::field("spool_id", &T::spool_id), json::field("seq", &T::seq));
};

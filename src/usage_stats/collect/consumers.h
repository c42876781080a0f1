#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/usage.h"
#include "platform/json/json.h"

// consumers.json: every desktop that collects this host's usage (a
// consumer), the tombstones of those expired for lack of contact, and when
// collection last started. Pretty-printed with two spaces, replaced whole.
namespace usage_stats::collect {

// A span during which a consumer had collection on; open while it still has.
using Period = host_wire::usage::Period;

struct Consumer {
  bool enabled = false;
  std::vector<Period> periods;          // oldest first; while enabled the last is open
  std::optional<std::string> spool_id;  // the spool acked_seq counts in
  uint64_t acked_seq = 0;
  uint64_t from_seq = 0;                // the spool's next number when it was last switched on
  std::optional<uint64_t> hold_to_seq;  // switched off: the spool keeps lines up to this until acked
  int64_t last_seen_ms = 0;
  std::optional<int64_t> expired_ms;  // came back after expiry: its tombstone's until_ms
  friend bool operator==(const Consumer&, const Consumer&) = default;
};

struct Tombstone {
  int64_t until_ms = 0;
  friend bool operator==(const Tombstone&, const Tombstone&) = default;
};

struct Consumers {
  std::map<std::string, Consumer> consumers;  // by id, byte order
  std::map<std::string, Tombstone> tombstones;
  std::optional<int64_t> collecting_since_ms;
  friend bool operator==(const Consumers&, const Consumers&) = default;
};

std::string encode_consumers(const Consumers& doc);
// Unknown members skipped; a repeated member, a wrong type, a missing
// required member or anything but white space after it refuses the file.
std::expected<Consumers, json::Error> decode_consumers(std::string_view text);

}  // namespace usage_stats::collect

template <>
struct json::Describe<usage_stats::collect::Consumer> {
  using T = usage_stats::collect::Consumer;
  static constexpr auto record =
      json::record<T>("Consumer", json::field("enabled", &T::enabled), json::field("periods", &T::periods),
                      json::field("spool_id", &T::spool_id), json::field("acked_seq", &T::acked_seq, json::Default),
                      json::field("from_seq", &T::from_seq, json::Default), json::field("hold_to_seq", &T::hold_to_seq),
                      json::field("last_seen_ms", &T::last_seen_ms), json::field("expired_ms", &T::expired_ms));
};
template <>
struct json::Describe<usage_stats::collect::Tombstone> {
  using T = usage_stats::collect::Tombstone;
  static constexpr auto record = json::record<T>("Tombstone", json::field("until_ms", &T::until_ms));
};
template <>
struct json::Describe<usage_stats::collect::Consumers> {
  using T = usage_stats::collect::Consumers;
  static constexpr auto record = json::record<T>("Consumers", json::field("consumers", &T::consumers),
                                                 json::field("tombstones", &T::tombstones, json::Default),
                                                 json::field("collecting_since_ms", &T::collecting_since_ms));
};

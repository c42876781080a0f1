#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/json/describe.h"

// "sync.json" in the state folder: how far the service's list was read and,
// per document, the last version both sides agree on. It is the round's
// only memory; an agreement is never dropped (a deletion is one with an
// empty hash).
namespace account::sync {

inline constexpr std::string_view kStateFile = "sync.json";

struct Agreed {
  std::string hash;  // content hash of the agreed bytes; empty: deleted
  std::uint64_t updated_ms = 0;
  friend bool operator==(const Agreed&, const Agreed&) = default;
};

struct SyncState {
  std::uint64_t cursor = 0;
  std::map<std::string, Agreed> docs;  // by document name, in byte order
  friend bool operator==(const SyncState&, const SyncState&) = default;
};

// Anything but a valid state reads as the empty state: no error, no backup.
SyncState read_state(std::string_view text);
// Pretty, two-space indent, no line feed at the end.
std::string write_state(const SyncState& state);

}  // namespace account::sync

template <>
struct json::Describe<account::sync::Agreed> {
  using T = account::sync::Agreed;
  static constexpr auto record =
      json::record<T>("Agreed", json::field("hash", &T::hash), json::field("updated_ms", &T::updated_ms));
};

template <>
struct json::Describe<account::sync::SyncState> {
  using T = account::sync::SyncState;
  static constexpr auto record = json::record<T>("SyncState", json::field("cursor", &T::cursor, json::Default),
                                                 json::field("docs", &T::docs, json::Default));
};

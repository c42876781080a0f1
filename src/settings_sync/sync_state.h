#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/describe.h"

// "sync.json" in the state folder: how far the service's list was read and,
// per document, the last version both sides agree on. It is the round's
// only memory; an agreement is never dropped (a deletion is one with an
// empty hash).
//
// What the service lists is its own word; what a computer of the user's
// sealed is not. So an agreement keeps the stamp sealed in the version
// agreed on (`sealed_ms`), and later versions are weighed against that,
// never against a number the service chose. A state written before stamps
// were kept (no "schema_version") is read so: an agreed number that may be
// a stamp (from the first stamped seals to a day past the reader's clock)
// is taken for the sealed one, and a number further ahead, which no
// computer can have sealed, is dropped, so that a service that listed one
// cannot hold this computer back.
namespace settings_sync {

inline constexpr std::string_view kStateFile = "sync.json";
inline constexpr std::uint32_t kStateVersion = 2;

struct Agreed {
  std::string hash;  // content hash of the agreed bytes; empty: deleted
  // The number the service listed or took the version under.
  std::uint64_t updated_ms = 0;
  // The stamp sealed in the agreed version; none: it carried none (an
  // older build sealed it, or it is a deletion the service listed alone).
  std::optional<std::uint64_t> sealed_ms;
  // The stamp of the last version this computer sent of the document,
  // kept when later versions are agreed.
  std::optional<std::uint64_t> pushed_ms;
  friend bool operator==(const Agreed&, const Agreed&) = default;
};

struct SyncState {
  std::optional<std::uint32_t> schema_version;  // none: the form before stamps were kept
  std::uint64_t cursor = 0;
  std::map<std::string, Agreed> docs;  // by document name, in byte order
  friend bool operator==(const SyncState&, const SyncState&) = default;
};

// Anything but a valid state reads as the empty state: no error, no backup.
// An older form is brought to this one as said above, `now_ms` being the
// reader's clock; what comes back always has kStateVersion.
SyncState read_state(std::string_view text, std::uint64_t now_ms);
// Pretty, two-space indent, no line feed at the end.
std::string write_state(const SyncState& state);

}  // namespace settings_sync

template <>
struct json::Describe<settings_sync::Agreed> {
  using T = settings_sync::Agreed;
  static constexpr auto record = json::record<T>(
      "Agreed", json::field("hash", &T::hash), json::field("updated_ms", &T::updated_ms),
      json::field("sealed_ms", &T::sealed_ms, json::OmitAbsent), json::field("pushed_ms", &T::pushed_ms, json::OmitAbsent));
};

template <>
struct json::Describe<settings_sync::SyncState> {
  using T = settings_sync::SyncState;
  static constexpr auto record = json::record<T>(
      "SyncState", json::field("schema_version", &T::schema_version, json::OmitAbsent),
      json::field("cursor", &T::cursor, json::Default), json::field("docs", &T::docs, json::Default));
};

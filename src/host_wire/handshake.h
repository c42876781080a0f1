#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/errors.h"
#include "platform/json/json.h"

// The opening exchange: the client states the protocol and schema versions
// it speaks and the capability words it knows; negotiate() picks the
// versions and keeps the words both sides know.
namespace host_wire {

struct VersionRange {
  uint16_t minimum = 0;
  uint16_t maximum = 0;
  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};

struct HandshakeRequest {
  VersionRange protocol_versions;
  VersionRange schema_versions;
  std::vector<std::string> capabilities;
  friend bool operator==(const HandshakeRequest&, const HandshakeRequest&) = default;
};

struct NegotiatedHandshake {
  uint16_t protocol_version = 0;
  uint16_t schema_version = 0;
  std::vector<std::string> capabilities;
  uint64_t host_epoch = 0;
  friend bool operator==(const NegotiatedHandshake&, const NegotiatedHandshake&) = default;
};

// What this system speaks, on both sides.
inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr uint16_t kSchemaVersion = 1;
inline constexpr VersionRange kProtocolRange{kProtocolVersion, kProtocolVersion};
inline constexpr VersionRange kSchemaRange{kSchemaVersion, kSchemaVersion};

// The capability vocabulary, in its fixed order. Both sides list all of it.
// "answers_ping": the client answers a "ping" the host sends it with a
// "pong" under the same request id, so that the host may ask a quiet
// driver whether it is there.
// "machine_notes": the host takes a relaying desktop's word of why a
// machine's items cannot cross ("machine_note").
// "relay_attend": the host's relayer carries a layer a desktop attends and
// asks that desktop for the items' stamps ("relay_attend", "stamp_ask").
// "machine_reach": the host keeps each machine's one schedule of tries and
// takes a desktop's steps of dialing it ("machine_reach").
inline constexpr std::array<std::string_view, 32> kCapabilities = {
    "terminal_streams", "heartbeat",      "bridge",        "bridge_federation", "bridge_federation_service",
    "attention",        "canvas_intents", "notes",         "portals",           "task_queue",
    "workspace",        "bind_directory", "writer_lease",  "agent_programs",    "journal",
    "project_files",    "audit_log",      "portal_popups", "open_urls",         "share_files",
    "relay_access",     "note_text",      "canvas_remove", "login_path",        "usage_stats",
    "terminal_agents",  "outbox_pushes",  "answers_ping",  "checkout_moves",    "machine_notes",
    "relay_attend",     "machine_reach",
};

// The 32 words as a new list (the host's offer and the client's request).
std::vector<std::string> all_capabilities();

// The request every client of this system sends.
HandshakeRequest client_handshake_request();

// Picks the highest common protocol version, then schema version, and keeps
// the client's words that the host offers, in the client's order. No
// common version: incompatible_version naming the range that failed.
std::expected<NegotiatedHandshake, StructuredError> negotiate(const HandshakeRequest& request,
                                                              VersionRange host_protocols, VersionRange host_schemas,
                                                              std::span<const std::string> offered,
                                                              uint64_t host_epoch);

// True when `words` holds exactly `word`, byte for byte.
bool has_capability(std::span<const std::string> words, std::string_view word);

}  // namespace host_wire

template <>
struct json::Describe<host_wire::VersionRange> {
  static constexpr auto record =
      json::record<host_wire::VersionRange>("VersionRange", json::field("minimum", &host_wire::VersionRange::minimum),
                                            json::field("maximum", &host_wire::VersionRange::maximum));
};

template <>
struct json::Describe<host_wire::HandshakeRequest> {
  using T = host_wire::HandshakeRequest;
  static constexpr auto record = json::record<T>(
      "HandshakeRequest", json::field("protocol_versions", &T::protocol_versions),
      json::field("schema_versions", &T::schema_versions), json::field("capabilities", &T::capabilities));
};

template <>
struct json::Describe<host_wire::NegotiatedHandshake> {
  using T = host_wire::NegotiatedHandshake;
  static constexpr auto record =
      json::record<T>("NegotiatedHandshake", json::field("protocol_version", &T::protocol_version),
                      json::field("schema_version", &T::schema_version), json::field("capabilities", &T::capabilities),
                      json::field("host_epoch", &T::host_epoch, json::Default));
};

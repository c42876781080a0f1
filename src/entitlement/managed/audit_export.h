#pragma once

#include <map>
#include <string>

#include "platform/json/json.h"

// The collector the audit log is exported to, named by this computer's
// managed policy file, and the safety rules a target must pass before it is
// used.
namespace entitlement::managed {

// Header names in byte order. A distinct comparator only so that a header
// object read from JSON keeps the later of a repeated name (see the codec
// below), where other maps refuse the repeat.
struct HeaderNameOrder : std::less<std::string> {};
using Headers = std::map<std::string, std::string, HeaderNameOrder>;

struct AuditExport {
  std::string otlp_logs_url;  // the collector's OTLP/HTTP logs endpoint
  Headers headers;            // sent with every export request

  // https to any host, or http only to this computer; no user information;
  // header names HTTP tokens and values plain printable ASCII or tabs.
  static bool usable(const AuditExport& target);

  friend bool operator==(const AuditExport&, const AuditExport&) = default;
};

}  // namespace entitlement::managed

template <>
struct json::Codec<entitlement::managed::Headers> {
  static constexpr bool may_fail = false;
  static std::string expecting() { return "a map"; }
  static void read(json::Reader& r, json::NodeId id, entitlement::managed::Headers& out) {
    const json::Node& n = r.node(id);
    if (n.kind != json::Kind::Object) r.invalid_type(id, expecting());
    out.clear();
    json::NodeId key = id + 1;
    for (uint32_t k = 0; k < n.count; ++k) {
      const json::NodeId value = key + 1;
      json::Codec<std::string>::read(r, value, out[std::string(r.text(key))]);
      key = r.node(value).next;
    }
  }
  static void write(json::Writer& w, const entitlement::managed::Headers& v) {
    w.begin_object();
    for (const auto& [name, value] : v) {
      w.key(name);
      w.string(value);
    }
    w.end_object();
  }
};

template <>
struct json::Describe<entitlement::managed::AuditExport> {
  using T = entitlement::managed::AuditExport;
  static constexpr auto record = json::record<T>("AuditExport", json::field("otlp_logs_url", &T::otlp_logs_url),
                                                 json::field("headers", &T::headers, json::Default));
};

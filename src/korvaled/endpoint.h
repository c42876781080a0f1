#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"

// The endpoint file "korvaled.json": how clients reach the running service.
// Written pretty (two-space indent, no final line feed), absent members left
// out; read leniently (any order, unknown members ignored, optional members
// may be null), but a member given twice makes the file unreadable.
namespace korvaled::endpoint {

inline constexpr std::uint32_t kSchema = 1;

struct EndpointInfo {
  std::uint32_t schema = kSchema;
  std::string address;
  std::uint32_t pid = 0;
  std::uint64_t host_epoch = 0;
  std::string version;
  std::optional<std::uint16_t> hook_port;
  std::optional<std::string> build;
  std::optional<std::string> bridge_tcp;
  friend bool operator==(const EndpointInfo&, const EndpointInfo&) = default;
};

std::string encode(const EndpointInfo& info);

// Nothing when the text is not an endpoint file.
std::optional<EndpointInfo> parse(std::string_view text);

}  // namespace korvaled::endpoint

template <>
struct json::Describe<korvaled::endpoint::EndpointInfo> {
  using T = korvaled::endpoint::EndpointInfo;
  static constexpr auto record = json::record<T>(
      "EndpointInfo", json::field("schema", &T::schema), json::field("address", &T::address),
      json::field("pid", &T::pid), json::field("host_epoch", &T::host_epoch), json::field("version", &T::version),
      json::field("hook_port", &T::hook_port, json::OmitAbsent), json::field("build", &T::build, json::OmitAbsent),
      json::field("bridge_tcp", &T::bridge_tcp, json::OmitAbsent));
};

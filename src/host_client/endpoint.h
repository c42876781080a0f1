#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/json.h"
#include "platform/sys/error.h"

// The runtime folder "run" of a data folder and what a running service
// leaves in it for local peers: the endpoint file that says where it
// listens, and the token file whose text an attach must carry.
//
//   endpoint::RuntimeFiles files{data_dir / endpoint::kRunFolder};
//   if (auto info = files.read_endpoint(); info && (auto token = files.read_token())) ...
//
// The service alone writes these files (encode, write_secret); clients only
// read them, forgivingly: a missing, half-written or malformed file reads
// as nothing, which means "not reachable yet".
namespace host_client::endpoint {

inline constexpr std::string_view kRunFolder = "run";
inline constexpr std::string_view kLockFile = "korvaled.lock";
inline constexpr std::string_view kTokenFile = "korvaled.token";
inline constexpr std::string_view kSocketFile = "korvaled.sock";
inline constexpr std::string_view kEndpointFile = "korvaled.json";

inline constexpr std::uint32_t kSchema = 1;

// "korvaled.json". Written pretty (two-space indent, no final line feed),
// absent members left out; read leniently (any order, unknown members
// ignored, optional members may be null), but a member given twice, a
// number out of its range or trailing text makes the file unreadable.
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

// The reading side of one run folder. Plain reads without state: safe on
// any thread, also while the service replaces its files.
struct RuntimeFiles {
  std::filesystem::path run_dir;

  std::optional<EndpointInfo> read_endpoint() const;
  // The token with white space at both ends removed (possibly empty);
  // nothing when the file cannot be read or is not UTF-8.
  std::optional<std::string> read_token() const;
};

// The service's socket as its address names it, and the folder it is in:
// the layers' bridge sockets lie beside it, apart from the data folder
// (whose path may be too long for a socket's). Nothing for a "pipe:"
// address, a relative path or one that does not read.
std::optional<std::filesystem::path> socket_path(const EndpointInfo& info);
std::optional<std::filesystem::path> socket_folder(const EndpointInfo& info);

// The token in the text of a token file: white space at both ends removed;
// nothing when the text is not UTF-8.
std::optional<std::string> token_of(std::string_view text);

// Creates the folder and its missing parents, then restricts it to 0700.
std::expected<void, sys::Error> secure_runtime_dir(const std::filesystem::path& dir);

// A runtime token: two random version-4 UUIDs, each as 32 lower-case hex
// digits, joined (64 characters, no line end).
std::expected<std::string, sys::Error> generate_token();

// Writes a secret so that nobody but the owner can read it at any moment:
// the temporary file is 0600 before its first byte, then renamed into place
// and the path set to 0600 once more.
std::expected<void, sys::Error> write_secret(const std::filesystem::path& path, std::string_view bytes);

}  // namespace host_client::endpoint

template <>
struct json::Describe<host_client::endpoint::EndpointInfo> {
  using T = host_client::endpoint::EndpointInfo;
  static constexpr auto record = json::record<T>(
      "EndpointInfo", json::field("schema", &T::schema), json::field("address", &T::address),
      json::field("pid", &T::pid), json::field("host_epoch", &T::host_epoch), json::field("version", &T::version),
      json::field("hook_port", &T::hook_port, json::OmitAbsent), json::field("build", &T::build, json::OmitAbsent),
      json::field("bridge_tcp", &T::bridge_tcp, json::OmitAbsent));
};

#include "host_client/endpoint.h"

#include <sys/stat.h>

#include <cctype>

#include "host_client/address.h"
#include "platform/sys/random.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace host_client::endpoint {

std::string encode(const EndpointInfo& info) { return json::write_pretty(info); }

std::optional<EndpointInfo> parse(std::string_view text) {
  auto info = json::read<EndpointInfo>(text);
  if (!info) return std::nullopt;
  return *info;
}

std::optional<EndpointInfo> RuntimeFiles::read_endpoint() const {
  auto bytes = store::read_file(run_dir / kEndpointFile);
  if (!bytes || !*bytes) return std::nullopt;
  return parse(**bytes);
}

std::optional<std::string> RuntimeFiles::read_token() const {
  auto bytes = store::read_file(run_dir / kTokenFile);
  if (!bytes || !*bytes) return std::nullopt;
  return token_of(**bytes);
}

std::optional<std::string> token_of(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  // ASCII white space only: a token is hex, and every other Unicode space
  // would be no valid token either.
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::expected<void, sys::Error> secure_runtime_dir(const std::filesystem::path& dir) {
  if (auto made = store::make_folders(dir); !made) return made;
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(sys::Error::last());
  return {};
}

std::expected<std::string, sys::Error> generate_token() {
  std::string token;
  for (int k = 0; k < 2; ++k) {
    auto uuid = sys::random_uuid(sys::UuidForm::Digits);
    if (!uuid) return std::unexpected(sys::Error::from_errno(uuid.error().code()));
    token += *uuid;
  }
  return token;
}

std::expected<void, sys::Error> write_secret(const std::filesystem::path& path, std::string_view bytes) {
  if (auto written = sys::write_private(path, bytes); !written) return written;
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(sys::Error::last());
  return {};
}

std::optional<std::filesystem::path> socket_path(const EndpointInfo& info) {
  auto address = transport::Address::parse(info.address);
  if (!address) return std::nullopt;
  const auto* unix_path = std::get_if<transport::Address::Unix>(&address->where);
  if (unix_path == nullptr || !unix_path->path.is_absolute() || !unix_path->path.has_filename()) return std::nullopt;
  return unix_path->path;
}

std::optional<std::filesystem::path> socket_folder(const EndpointInfo& info) {
  auto path = socket_path(info);
  if (!path) return std::nullopt;
  return path->parent_path();
}

}  // namespace host_client::endpoint

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Where the cloud service, the update documents and the download page are.
// The variables are read once at start-up (CloudEnvironment::from) and
// handed down; each address is worked out from them on every call, so an
// unusable value turns the service off instead of falling back to the
// built-in address.
namespace account {

inline constexpr std::string_view kBuiltInCloudUrl = "https://cloud.korvale.dev";
inline constexpr std::string_view kBuiltInUpdatesUrl = "https://updates.korvale.dev";
inline constexpr std::string_view kBuiltInDownloadPage = "https://korvale.dev/download";

// KORVALE_CLOUD_URL, KORVALE_UPDATES_URL and KORVALE_DOWNLOAD_PAGE_URL as
// they stood (none: unset or not UTF-8).
struct CloudEnvironment {
  std::optional<std::string> cloud_url;
  std::optional<std::string> updates_url;
  std::optional<std::string> download_page_url;

  static CloudEnvironment from(const std::function<const char*(const char* name)>& lookup);
};

// The service's base address without trailing "/", or none when the value
// is neither https nor plain http to this computer.
std::optional<std::string> cloud_url(const CloudEnvironment& env);
std::optional<std::string> updates_url(const CloudEnvironment& env);
std::string download_page_url(const CloudEnvironment& env);

// `text` as one path segment: the characters a segment may hold (RFC 3986
// unreserved, sub-delims, ":" and "@") unchanged, everything else ("/", "?",
// "#", "%", spaces, controls, non-ASCII) percent-encoded.
std::string path_segment(std::string_view text);

// Whether `text` has the syntax of a domain name: dot-separated labels of
// letters, digits and inner hyphens, 1 to 63 bytes each, 253 in all.
bool domain_syntax(std::string_view text);

}  // namespace account

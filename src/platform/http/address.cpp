#include "platform/http/address.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace http {
namespace {

bool local_v4(const uint8_t* a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) ||
         (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168) || (a[0] == 100 && (a[1] & 0xc0) == 64) ||
         a[0] >= 224;
}

bool local_v6(const uint8_t* a) {
  static constexpr std::array<uint8_t, 12> kMapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  // An IPv4 address carried inside an IPv6 one reaches that IPv4 address:
  // mapped (::ffff:0:0/96), compatible (::/96) and the NAT64 prefix
  // 64:ff9b::/96 a DNS64 network answers with.
  static constexpr std::array<uint8_t, 12> kNat64 = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  static constexpr std::array<uint8_t, 12> kCompatible = {};
  if (std::memcmp(a, kMapped.data(), kMapped.size()) == 0 || std::memcmp(a, kNat64.data(), kNat64.size()) == 0 ||
      std::memcmp(a, kCompatible.data(), kCompatible.size()) == 0) {
    return local_v4(a + 12);  // :: and ::1 read as 0.0.0.0 and 0.0.0.1: local
  }
  return (a[0] & 0xfe) == 0xfc ||                    // unique-local fc00::/7
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||  // link-local fe80::/10
         (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) ||  // the old site-local fec0::/10
         (a[0] == 0 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && a[4] == 0 && a[5] == 1) ||  // 64:ff9b:1::/48
         a[0] == 0xff;                                                                             // multicast
}

}  // namespace

bool loopback_http(std::string_view url) {
  if (url.size() <= 7 || !url.starts_with("http://")) return false;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
  // User information would make the text before the last ":" look like the host.
  if (authority.find('@') != std::string_view::npos) return false;
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return host == "127.0.0.1" || host == "localhost";
}

std::string_view origin_of(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

std::string_view address_shown(std::string_view url) {
  if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return url;
}

bool parses(std::string_view url) {
  CURLU* parsed = curl_url();
  const bool whole = parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  return whole;
}

bool is_local_address(std::string_view numeric) {
  std::string text(numeric);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return local_v4(bytes.data());
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return local_v6(bytes.data());
  return true;  // not an address at all: never one to connect to
}

}  // namespace http

#include "relay_client/push_post.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

namespace relay_client::push::detail {
namespace {

constexpr long kTimeoutMs = 15'000;

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlText {
  void operator()(char* t) const { curl_free(t); }
};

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
  return (a[0] & 0xfe) == 0xfc ||                     // unique-local fc00::/7
         (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) ||   // link-local fe80::/10
         (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) ||   // the old site-local fec0::/10
         (a[0] == 0 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && a[4] == 0 && a[5] == 1) ||  // 64:ff9b:1::/48
         a[0] == 0xff;                                // multicast
}

struct Target {
  std::string host;  // as in the address, brackets kept for IPv6
  long port = 443;
  std::vector<std::string> addresses;
};

std::expected<Target, std::string> resolve(const std::string& endpoint) {
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.c_str(), 0) != CURLUE_OK) {
    return std::unexpected("not a valid address: " + endpoint);
  }
  char* host_raw = nullptr;
  char* port_raw = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host_raw, 0) != CURLUE_OK) {
    return std::unexpected("no host in " + endpoint);
  }
  std::unique_ptr<char, CurlText> host_text(host_raw);
  Target target;
  target.host = host_raw;
  if (curl_url_get(url.get(), CURLUPART_PORT, &port_raw, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::unique_ptr<char, CurlText> port_text(port_raw);
    target.port = std::strtol(port_raw, nullptr, 10);
  }
  std::string name = target.host;
  if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found); rc != 0) {
    return std::unexpected(fmt::format("{}: {}", name, gai_strerror(rc)));
  }
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = a->ai_family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    if (inet_ntop(a->ai_family, raw, text, sizeof text)) {
      std::string address = a->ai_family == AF_INET6 ? fmt::format("[{}]", text) : std::string(text);
      if (std::find(target.addresses.begin(), target.addresses.end(), address) == target.addresses.end()) {
        target.addresses.push_back(std::move(address));
      }
    }
  }
  freeaddrinfo(found);
  if (target.addresses.empty()) return std::unexpected(name + ": no address");
  return target;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

bool is_local_address(std::string_view numeric) {
  std::string text(numeric);
  if (text.size() > 2 && text.front() == '[') text = text.substr(1, text.size() - 2);
  std::array<uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return local_v4(bytes.data());
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return local_v6(bytes.data());
  return true;  // not an address at all: never one to post to
}

std::expected<long, std::string> post(const std::string& endpoint, const std::string& body,
                                      const std::string& authorization, const Transport& transport) {
  auto target = resolve(endpoint);
  if (!target) return std::unexpected(target.error());
  if (!transport.allow_local_addresses) {
    for (const std::string& address : target->addresses) {
      if (is_local_address(address)) {
        return std::unexpected(fmt::format("{} is not a public address", address));
      }
    }
  }
  // The checked addresses are the only ones the connection may use.
  std::string pinned = fmt::format("{}:{}:", target->host, target->port);
  for (size_t k = 0; k < target->addresses.size(); ++k) pinned += (k ? "," : "") + target->addresses[k];

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected("the HTTP client could not start");
  std::unique_ptr<curl_slist, ListFree> resolve_list(curl_slist_append(nullptr, pinned.c_str()));
  curl_slist* headers = nullptr;
  for (const std::string& h :
       {std::string("TTL: 3600"), std::string("Urgency: high"), std::string("Content-Encoding: aes128gcm"),
        std::string("Content-Type: application/octet-stream"), "Authorization: " + authorization,
        std::string("Expect:")}) {
    headers = curl_slist_append(headers, h.c_str());
  }
  std::unique_ptr<curl_slist, ListFree> header_list(headers);
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_RESOLVE, resolve_list.get());
  // A proxy would connect to whatever the name means to it.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTimeoutMs);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, transport.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (const CURLcode rc = curl_easy_perform(c); rc != CURLE_OK) {
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace relay_client::push::detail

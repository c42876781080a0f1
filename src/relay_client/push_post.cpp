#include "relay_client/push_post.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>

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

// What the connection's socket callback needs: whether local addresses may
// be used, and the first one it refused, for the error text.
struct SocketCheck {
  bool allow_local = false;
  std::string refused;
};

std::string numeric_address(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  }
  return text;
}

// Every socket the client opens, for each address it tries, passes here: the
// address checked is the one connected to, whatever a name server answered
// before or answers now.
curl_socket_t open_checked_socket(void* context, curlsocktype purpose, curl_sockaddr* address) {
  auto& check = *static_cast<SocketCheck*>(context);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
  const std::string numeric = numeric_address(&address->addr);
  if (!check.allow_local && is_local_address(numeric)) {
    if (check.refused.empty()) check.refused = numeric;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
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
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected("the HTTP client could not start");
  curl_slist* redirects = nullptr;
  for (const std::string& entry : transport.connect_to) redirects = curl_slist_append(redirects, entry.c_str());
  std::unique_ptr<curl_slist, ListFree> connect_to(redirects);
  SocketCheck check{transport.allow_local_addresses, {}};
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
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &check);
  if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());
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
    if (!check.refused.empty()) return std::unexpected(fmt::format("{} is not a public address", check.refused));
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace relay_client::push::detail

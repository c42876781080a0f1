#include "platform/http/client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "platform/errors/try.h"
#include "platform/http/address.h"

namespace http {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using List = std::unique_ptr<curl_slist, ListFree>;

List list_of(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) list = curl_slist_append(list, line.c_str());
  return List(list);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  return static_cast<Reading*>(user)->body(std::string_view(data, n)) ? n : 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  static_cast<Reading*>(user)->header_line(std::string_view(data, n));
  return n;
}

// Whether local addresses may be connected to, and the first one refused,
// for the failure.
struct SocketCheck {
  bool public_only = false;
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

// Every socket the call opens, for each address it tries, passes here: the
// address checked is the one connected to, whatever a name server answered
// before or answers now.
curl_socket_t open_checked_socket(void* context, curlsocktype purpose, curl_sockaddr* address) {
  auto& check = *static_cast<SocketCheck*>(context);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  if (address->family != AF_INET && address->family != AF_INET6) return CURL_SOCKET_BAD;
  if (check.public_only) {
    const std::string numeric = numeric_address(&address->addr);
    if (is_local_address(numeric)) {
      if (check.refused.empty()) check.refused = numeric;
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct Hop {
  Answer answer;
  std::string location;  // resolved against the address asked, when the answer names one
};

std::expected<Hop, Failure> one_hop(const Request& request, const Options& options, long time_left_ms) {
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(Failure::not_started());
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) lines.push_back(fmt::format("{}: {}", name, value));
  const List headers = list_of(lines);
  const List connect_to = list_of(options.connect_to);
  SocketCheck check{options.public_addresses_only, {}};
  Reading reading(options.body_cap, &options.body_sink);
  char error[CURL_ERROR_SIZE] = {};

  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (time_left_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, time_left_ms);
  if (options.connect_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
  }
  if (options.stall_limit.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  }
  // Redirects are followed here, one hop at a time, each address checked.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.addresses.plain_http_to_this_computer ? "http,https" : "https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  if (!options.proxies_from_environment) curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &check);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &reading);
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body->size()));
    } else if (request.method != "DELETE") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    }
  }

  const CURLcode code = curl_easy_perform(h);
  Hop hop{std::move(reading.answer()), {}};
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && hop.answer.body_too_large)) {
    if (!check.refused.empty()) return std::unexpected(Failure::not_public(check.refused));
    if (reading.sink_stopped()) return std::unexpected(Failure::stopped(request.url));
    return std::unexpected(
        Failure::from_library(code, error[0] != '\0' ? error : curl_easy_strerror(code), request.url));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &hop.answer.status);
  char* location = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
  if (location != nullptr) hop.location = location;
  return hop;
}

}  // namespace

std::expected<Answer, Failure> perform(Request request, const Options& options) {
  global_init();
  const auto deadline = std::chrono::steady_clock::now() + options.time_limit;
  const std::string first_origin(origin_of(request.url));
  for (std::uint32_t hop = 0;; ++hop) {
    if (auto refused = refusal(request.url, options.addresses, hop > 0)) return std::unexpected(std::move(*refused));
    long left_ms = 0;
    if (options.time_limit.count() > 0) {
      left_ms = static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left_ms <= 0) return std::unexpected(Failure::timed_out(request.url));
    }
    Hop answered = TRY(one_hop(request, options, left_ms));
    const long status = answered.answer.status;
    if (!is_redirect(status) || answered.location.empty() || options.max_redirects == 0) {
      return std::move(answered.answer);
    }
    if (hop + 1 > options.max_redirects) return std::unexpected(Failure::too_many_redirects(options.max_redirects));
    request = redirected(std::move(request), status, std::move(answered.location), first_origin);
  }
}

}  // namespace http

#include "account/client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "account/addresses.h"
#include "account/transport_text.h"
#include "platform/text/utf8.h"

namespace account {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Reading {
  HttpAnswer answer;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* reading = static_cast<Reading*>(user);
  const size_t n = size * count;
  if (reading->too_large || reading->answer.body.size() + n > kMaxBody) {
    // Read on to the end so the status stays known; the body counts as empty.
    reading->too_large = true;
    reading->answer.body.clear();
    return n;
  }
  reading->answer.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* reading = static_cast<Reading*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) reading->answer.headers.clear();
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    reading->answer.headers.emplace_back(std::string(text::trim(line.substr(0, colon))),
                                         std::string(text::trim(line.substr(colon + 1))));
  }
  return n;
}

// "scheme://authority" of an address: where credentials may go.
std::string_view origin_of(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return url.substr(0, end);
}

bool allowed_address(std::string_view url) { return url.starts_with("https://") || loopback_http(url); }

// Why an address is not followed, naming its kind alone: the rest of it is
// the service's and may carry anything.
std::string refusal_of(std::string_view url) {
  const size_t colon = url.find(':');
  std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  const bool named = !scheme.empty() && std::ranges::all_of(scheme, [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
  });
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http") return "plain http is used only to this computer; the address was refused";
  if (!named || scheme == "https") return "the address is not one this app follows; it was refused";
  return fmt::format("a {}: address is not a web address; it was refused", scheme);
}

std::optional<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool token_char(unsigned char c) {
  return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string status_with_phrase(long status, std::string_view unknown) {
  const std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? unknown : phrase);
}

}  // namespace

Client Client::with_redirects(std::string_view base, std::string_view version, std::uint32_t max_redirects,
                              std::chrono::milliseconds time_limit) {
  global_init();
  Client client;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  client.base_ = std::string(base);
  client.user_agent_ = fmt::format("korvale/{}", version);
  client.max_redirects_ = max_redirects;
  client.time_limit_ = time_limit;
  return client;
}

std::expected<HttpAnswer, Transport> Client::perform(Request request) const {
  const auto deadline = std::chrono::steady_clock::now() + time_limit_;
  const std::string first_origin(origin_of(request.url));
  for (std::uint32_t hop = 0;; ++hop) {
    if (!allowed_address(request.url)) {
      return std::unexpected(Transport{refusal_of(request.url)});
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return std::unexpected(
          Transport{fmt::format("{} did not answer in time. Try again in a moment.", address_shown(request.url))});
    }

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected(Transport{"the HTTP client could not be started"});
    char error[CURL_ERROR_SIZE] = {};
    Reading reading;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
      list = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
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
    if (code != CURLE_OK) {
      return std::unexpected(
          Transport{transport_text(code, error[0] != '\0' ? std::string_view(error) : curl_easy_strerror(code), request.url)});
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reading.answer.status);
    if (reading.too_large || !text::is_valid_utf8(reading.answer.body)) reading.answer.body.clear();

    const long status = reading.answer.status;
    char* location = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                          location != nullptr && max_redirects_ > 0;
    if (!redirect) return std::move(reading.answer);
    if (hop + 1 > max_redirects_) {
      return std::unexpected(Transport{fmt::format("more than {} redirects", max_redirects_)});
    }
    request.url = location;
    if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
      std::erase_if(request.headers, [](const auto& header) { return header.first == "content-type"; });
    }
    // The session goes only where it was sent first.
    if (origin_of(request.url) != first_origin) {
      std::erase_if(request.headers, [](const auto& header) { return header.first == "authorization"; });
    }
  }
}

std::expected<Json, AccountError> Client::answer(const std::expected<HttpAnswer, Transport>& reply, bool with_session) {
  if (!reply) return std::unexpected(AccountError::unreachable(reply.error().description));
  const std::string_view body = text::trim(reply->body);
  const long status = reply->status;
  if (status >= 200 && status <= 299) {
    if (body.empty()) return Json(nullptr);
    auto parsed = json::parse_tree(body);
    if (!parsed) return std::unexpected(AccountError::bad_answer());
    return std::move(*parsed);
  }
  if (status == 401 && with_session) return std::unexpected(AccountError::not_signed_in());
  if (!body.empty()) {
    if (auto parsed = json::parse_tree(body); parsed && parsed->is_object()) {
      if (auto it = parsed->find("error"); it != parsed->end() && it->is_string()) {
        return std::unexpected(AccountError::service(it->get<std::string>()));
      }
    }
  }
  return std::unexpected(AccountError::service(status_text(status)));
}

std::expected<Json, AccountError> Client::send_session(std::string_view session, std::string_view method,
                                                       std::string_view path, const std::optional<Json>& body) const {
  Request request{std::string(method), base_ + std::string(path), {{"authorization", fmt::format("Bearer {}", session)}}, {}};
  if (method == "POST") {
    request.body = compact(body ? *body : Json::object());
  } else if (method == "PUT") {
    if (!body) return std::unexpected(AccountError::bad_answer());
    request.body = compact(*body);
  } else if (method != "DELETE") {
    return std::unexpected(AccountError::bad_answer());
  }
  if (method != "DELETE") {
    if (!request.body) return std::unexpected(AccountError::bad_answer());
    request.headers.emplace_back("content-type", kJsonType);
  }
  return answer(perform(std::move(request)), true);
}

std::expected<HttpAnswer, AccountError> Client::get_session(std::string_view session, std::string_view path) const {
  auto reply = perform({"GET", base_ + std::string(path), {{"authorization", fmt::format("Bearer {}", session)}}, {}});
  if (!reply) return std::unexpected(AccountError::unreachable(reply.error().description));
  return std::move(*reply);
}

std::expected<HttpAnswer, Transport> Client::post_plain(std::string_view path, const Json& body) const {
  auto text = compact(body);
  if (!text) return std::unexpected(Transport{"the request could not be written"});
  return perform({"POST", base_ + std::string(path), {{"content-type", std::string(kJsonType)}}, std::move(text)});
}

std::expected<void, AccountError> Client::post_anonymous(std::string_view path, const Json& body) const {
  if (!compact(body)) return std::unexpected(AccountError::bad_answer());
  auto value = answer(post_plain(path, body), false);
  if (!value) return std::unexpected(value.error());
  return {};
}

std::expected<std::string, AccountError> Client::document(std::string_view path) const {
  auto reply = perform({"GET", base_ + std::string(path), {}, {}});
  if (!reply) return std::unexpected(AccountError::unreachable(reply.error().description));
  if (reply->status < 200 || reply->status > 299) {
    return std::unexpected(
        AccountError::service(fmt::format("the service answered {}", status_with_phrase(reply->status, "<unknown status code>"))));
  }
  return std::string(text::trim(reply->body));
}

std::expected<void, AccountError> Client::post_json_to_url(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers, const Json& body) const {
  CURLU* parsed = curl_url();
  const bool parses = parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(parsed);
  if (!parses) return std::unexpected(AccountError::unreachable("the collector's address is not valid"));
  Request request{"POST", std::string(url), {{"content-type", "application/json"}}, {}};
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); })) {
      return std::unexpected(AccountError::unreachable("a header name is not valid"));
    }
    if (std::any_of(value.begin(), value.end(), [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return (b < 32 && b != '\t') || b == 127;
        })) {
      return std::unexpected(AccountError::unreachable("a header value is not valid"));
    }
    request.headers.emplace_back(name, value);
  }
  request.body = compact(body);
  if (!request.body) return std::unexpected(AccountError::bad_answer());
  auto reply = perform(std::move(request));
  if (!reply) return std::unexpected(AccountError::unreachable(reply.error().description));
  if (reply->status >= 200 && reply->status <= 299) return {};
  const std::string_view excerpt = text::first_chars(text::trim(reply->body), 200);
  const std::string status = status_with_phrase(reply->status, "<unknown status code>");
  if (excerpt.empty()) return std::unexpected(AccountError::service(fmt::format("the collector answered {}", status)));
  return std::unexpected(AccountError::service(fmt::format("the collector answered {}: {}", status, excerpt)));
}

std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  if (phrase.empty()) return fmt::format("the service answered {}", status);
  return fmt::format("the service answered {} {}", status, phrase);
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace account

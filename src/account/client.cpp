/*
 * Sends HTTP requests to the cloud service and turns their outcomes into values or AccountError.
 * The request methods build a Request, write its JSON with compact and hand it to perform, which
 * applies the client's limits and hides bodies that are not UTF-8. Session calls other than GET,
 * and post_anonymous, then pass the outcome to answer, which sorts it by status; get_session and
 * post_plain hand the raw reply to the caller, and document and post_json_to_url judge the status
 * themselves. The client's fields are set once in with_redirects and the request methods are
 * const, so one call leaves nothing behind for the next.
 */
#include "account/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "platform/errors/try.h"
#include "platform/http/address.h"
#include "platform/text/utf8.h"

namespace account {
namespace {

constexpr std::string_view kJsonType = "application/json; charset=utf-8";

// A value that cannot be written comes back as none, so the exception stops here and each caller
// picks its own error. No caller sends a request after a none.
std::optional<std::string> compact(const Json& value) {
  try {
    return value.dump();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The characters HTTP allows in a header name. The parameter is unsigned because std::isalnum is
// undefined for negative values, which a plain char above 127 can have; callers cast first.
bool token_char(unsigned char c) {
  return std::isalnum(c) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Gives "404 Not Found" for 404, and for a status without a phrase, such as 599, the number
// followed by `unknown`.
std::string status_with_phrase(long status, std::string_view unknown) {
  const std::string_view phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? unknown : phrase);
}

}  // namespace

// The only place that fills the fields. A default-made Client has an empty base and follows no
// redirects.
Client Client::with_redirects(std::string_view base, std::string_view version, std::uint32_t max_redirects,
                              std::chrono::milliseconds time_limit) {
  Client client;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  client.base_ = std::string(base);
  client.user_agent_ = fmt::format("korvale/{}", version);
  client.max_redirects_ = max_redirects;
  client.time_limit_ = time_limit;
  return client;
}

// The single way out to the network for all requests here, so the time limit, body cap, redirect
// count and address rule hold for each of them.
std::expected<HttpAnswer, http::Failure> Client::perform(Request request) const {
  const http::Options options{.user_agent = user_agent_,
                              .time_limit = time_limit_,
                              .body_cap = kMaxBody,
                              .max_redirects = max_redirects_,
                              .addresses = {.plain_http_to_this_computer = true}};
  auto answer = http::perform(std::move(request), options);
  // The later steps trim, parse and quote the body as UTF-8 text. Only the body is dropped; the
  // status stays, so an error status is still reported, and answer treats a 2xx like one without
  // content.
  if (answer && !text::is_valid_utf8(answer->body)) answer->body.clear();
  return answer;
}

// The order of the checks matters: transport failure, 2xx, a session's 401, the service's own
// words, and last the bare status. A 403 with {"error":"owners only"} gives "owners only"; a 503
// with an HTML page gives "the service answered 503 Service Unavailable".
std::expected<Json, AccountError> Client::answer(const std::expected<HttpAnswer, http::Failure>& reply,
                                                 bool with_session) {
  if (!reply) return std::unexpected(to_error(std::type_identity<AccountError>(), reply.error()));
  const std::string_view body = text::trim(reply->body);
  const long status = reply->status;
  if (status >= 200 && status <= 299) {
    if (body.empty()) return Json(nullptr);
    auto parsed = json::parse_tree(body);
    // A success whose body is not JSON is still an error, even for callers that drop the value.
    if (!parsed) return std::unexpected(AccountError::bad_answer());
    return std::move(*parsed);
  }
  // Comes before the body is read, so a session's 401 is NotSignedIn whatever text came with it.
  // Without a session a 401 goes on below and keeps the service's words.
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

// POST without a body sends an empty object, and DELETE ignores a given body and sends no content
// type. All refusals come before perform, so a BadAnswer from them means that nothing was sent.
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
    // Catches a failed compact from either branch above.
    if (!request.body) return std::unexpected(AccountError::bad_answer());
    request.headers.emplace_back("content-type", kJsonType);
  }
  return answer(perform(std::move(request)), true);
}

std::expected<HttpAnswer, AccountError> Client::get_session(std::string_view session, std::string_view path) const {
  // TRY turns the transport failure into Unreachable. Statuses such as 404 and 409 stay in the
  // reply, because org and shared_list give them a meaning of their own.
  return TRY(perform({"GET", base_ + std::string(path), {{"authorization", fmt::format("Bearer {}", session)}}, {}}));
}

// Fails with the transport's error type, since its callers get the raw reply and read the status
// themselves.
std::expected<HttpAnswer, http::Failure> Client::post_plain(std::string_view path, const Json& body) const {
  auto text = compact(body);
  if (!text) return std::unexpected(http::Failure::unwritable());
  return perform({"POST", base_ + std::string(path), {{"content-type", std::string(kJsonType)}}, std::move(text)});
}

std::expected<void, AccountError> Client::post_anonymous(std::string_view path, const Json& body) const {
  // Tried before sending because post_plain would report the same problem as an http::Failure,
  // which answer turns into Unreachable; here it has to be BadAnswer.
  if (!compact(body)) return std::unexpected(AccountError::bad_answer());
  TRY(answer(post_plain(path, body), false));
  return {};
}

// Sends no session. On a status outside 2xx the body is ignored and the error names the status
// only.
std::expected<std::string, AccountError> Client::document(std::string_view path) const {
  const HttpAnswer reply = TRY(perform({"GET", base_ + std::string(path), {}, {}}));
  if (reply.status < 200 || reply.status > 299) {
    return std::unexpected(AccountError::service(
        fmt::format("the service answered {}", status_with_phrase(reply.status, "<unknown status code>"))));
  }
  return std::string(text::trim(reply.body));
}

// The address and headers come from the caller, so they are checked here before anything is sent;
// the first bad one ends the call. The session is not added to this request.
std::expected<void, AccountError> Client::post_json_to_url(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers, const Json& body) const {
  if (!http::parses(url)) return std::unexpected(AccountError::unreachable("the collector's address is not valid"));
  Request request{"POST", std::string(url), {{"content-type", "application/json"}}, {}};
  for (const auto& [name, value] : headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return token_char(static_cast<unsigned char>(c)); })) {
      return std::unexpected(AccountError::unreachable("a header name is not valid"));
    }
    // Control characters are refused, except tab: a CR or LF would end the header line and let the
    // value begin another one. Bytes from 128 up pass.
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
  const HttpAnswer reply = TRY(perform(std::move(request)));
  if (reply.status >= 200 && reply.status <= 299) return {};
  // The excerpt is cut to 200 characters so that a long error page does not fill the message. A
  // 400 answering "bad key" gives "the collector answered 400 Bad Request: bad key".
  const std::string_view excerpt = text::first_chars(text::trim(reply.body), 200);
  const std::string status = status_with_phrase(reply.status, "<unknown status code>");
  if (excerpt.empty()) return std::unexpected(AccountError::service(fmt::format("the collector answered {}", status)));
  return std::unexpected(AccountError::service(fmt::format("the collector answered {}: {}", status, excerpt)));
}

// Unlike status_with_phrase it adds no placeholder: 599 gives "the service answered 599".
std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  if (phrase.empty()) return fmt::format("the service answered {}", status);
  return fmt::format("the service answered {} {}", status, phrase);
}

// The views point at string literals, so they stay valid for the whole run. Callers test for empty
// to choose their own wording.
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

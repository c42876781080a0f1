#include "platform/http/answer.h"

#include "platform/http/address.h"
#include "platform/text/utf8.h"

namespace http {
namespace {

// "HTTP/1.1 200 OK": the three digits after the first space, 0 without them.
long status_of(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void Reading::header_line(std::string_view line) {
  // Each response (an interim 100 among them) starts its headers afresh.
  if (line.starts_with("HTTP/")) {
    answer_.headers.clear();
    answer_.status = status_of(line);
    return;
  }
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    answer_.headers.emplace_back(std::string(text::trim(line.substr(0, colon))),
                                 std::string(text::trim(line.substr(colon + 1))));
  }
}

bool Reading::body(std::string_view piece) {
  if (answer_.body_too_large) return false;
  if (received_ + piece.size() > cap_) {
    answer_.body_too_large = true;
    answer_.body.clear();
    return false;
  }
  received_ += piece.size();
  const bool to_sink = sink_ != nullptr && *sink_;
  if (!to_sink) {
    answer_.body.append(piece);
    return true;
  }
  // With a sink, only a 2xx body is the caller's: an error page is dropped.
  if (answer_.status < 200 || answer_.status > 299) return true;
  if (!(*sink_)(piece)) {
    sink_stopped_ = true;
    return false;
  }
  answer_.streamed += piece.size();
  return true;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<Failure> refusal(std::string_view url, const AddressRule& rule, bool redirect) {
  if (url.starts_with("https://")) return std::nullopt;
  if (redirect && rule.redirects_https_only) {
    if (url.starts_with("http://")) return Failure::redirected_to_plain_http(std::string(url));
    return Failure::refused(std::string(url));
  }
  if (rule.plain_http_to_this_computer && loopback_http(url)) return std::nullopt;
  return Failure::refused(std::string(url));
}

Request redirected(Request request, long status, std::string location, std::string_view first_origin) {
  request.url = std::move(location);
  if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body.reset();
    std::erase_if(request.headers, [](const auto& header) { return ascii_iequal(header.first, "content-type"); });
  }
  // The credentials go only where they were sent first.
  if (origin_of(request.url) != first_origin) {
    std::erase_if(request.headers, [](const auto& header) { return ascii_iequal(header.first, "authorization"); });
  }
  return request;
}

}  // namespace http

/*
 * Turns environment values into the service addresses the program uses, and checks or escapes text
 * that goes into them. CloudEnvironment::from takes the values through a caller's lookup, and the
 * address functions then work on that copy alone. The cloud and updates addresses share one rule
 * in base_from, while the download page has a looser one.
 */
#include "account/addresses.h"

#include <algorithm>
#include <cctype>

#include "platform/http/address.h"
#include "platform/text/utf8.h"

namespace account {
namespace {

// Text that is not valid UTF-8 counts as unset, so the built-in address applies.
std::optional<std::string> utf8_var(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A value that is set but refused gives nullopt and does not fall back to the built-in address.
std::optional<std::string> base_from(const std::optional<std::string>& value, std::string_view built_in) {
  std::string_view text = value ? std::string_view(*value) : built_in;
  text = trim(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  if (text.starts_with("https://") || http::loopback_http(text)) return std::string(text);
  return std::nullopt;
}

}  // namespace

CloudEnvironment CloudEnvironment::from(const std::function<const char*(const char* name)>& lookup) {
  return {utf8_var(lookup("KORVALE_CLOUD_URL")), utf8_var(lookup("KORVALE_UPDATES_URL")),
          utf8_var(lookup("KORVALE_DOWNLOAD_PAGE_URL"))};
}

std::optional<std::string> cloud_url(const CloudEnvironment& env) { return base_from(env.cloud_url, kBuiltInCloudUrl); }

std::optional<std::string> updates_url(const CloudEnvironment& env) {
  return base_from(env.updates_url, kBuiltInUpdatesUrl);
}

std::string download_page_url(const CloudEnvironment& env) {
  // Here an unusable value falls back to the built-in page, plain http passes for any host, and
  // trailing slashes stay.
  if (env.download_page_url) {
    const std::string_view text = trim(*env.download_page_url);
    if (text.starts_with("https://") || text.starts_with("http://")) return std::string(text);
  }
  return std::string(kBuiltInDownloadPage);
}

std::string path_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    // A segment's own characters (RFC 3986 "pchar") go as they are, so a
    // service that routes on the raw path sees the name unchanged.
    if (std::isalnum(c) != 0 || std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // '/' is 0x2F, so it becomes "%2F"; '%' is escaped too, so text already escaped is escaped
      // twice.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  // "." and ".." alone would be read as steps in the path.
  if (out == "." || out == "..") {
    std::string dots;
    for (size_t i = 0; i < out.size(); ++i) dots += "%2E";
    return dots;
  }
  return out;
}

bool domain_syntax(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A trailing dot leaves an empty last label, so "a.com." is refused, while a single label such
    // as "localhost" passes.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const unsigned char c : label) {
      if (std::isalnum(c) == 0 && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace account

#include "entitlement/managed/audit_export.h"

#include <algorithm>
#include <string_view>

#include "platform/text/utf8.h"

namespace entitlement::managed {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ":" followed by one to five ASCII digits; the value is not range-checked.
bool is_port(std::string_view text) {
  if (!text.starts_with(':')) return false;
  const std::string_view digits = text.substr(1);
  return !digits.empty() && digits.size() <= 5 && std::all_of(digits.begin(), digits.end(), is_digit);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of a plain-http authority, when it is this computer's.
bool is_this_computer(std::string_view authority) {
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !is_port(after)) return false;
    return ascii_lower(authority.substr(1, close - 1)) == "::1";
  }
  const size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos && !is_port(authority.substr(colon))) return false;
  if (host.empty()) return false;
  const std::string lower = ascii_lower(host);
  return lower == "localhost" || lower == "127.0.0.1";
}

// The token characters of HTTP field names.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header_name(std::string_view name) { return !name.empty() && std::all_of(name.begin(), name.end(), is_tchar); }

bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

}  // namespace

bool AuditExport::usable(const AuditExport& target) {
  const std::string_view url = text::trim(target.otlp_logs_url);
  const bool https = url.starts_with("https://");
  if (!https && !url.starts_with("http://")) return false;
  const std::string_view rest = url.substr(https ? 8 : 7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (!https && !is_this_computer(authority)) return false;
  return std::all_of(target.headers.begin(), target.headers.end(),
                     [](const auto& header) { return is_header_name(header.first) && is_header_value(header.second); });
}

}  // namespace entitlement::managed

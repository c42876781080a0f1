#include "entitlement/matching.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace entitlement {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string normal_host(std::string_view host) {
  std::string out(text::trim(host));
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

bool host_matches(std::string_view entry, std::string_view host) {
  if (entry.size() >= 2 && entry.starts_with("*.")) {
    const std::string_view suffix = entry.substr(1);  // ".example.com"
    return host.size() > suffix.size() && host.ends_with(suffix);
  }
  return entry == host;
}

}  // namespace

bool preset_listed(const std::vector<std::string>& list, std::string_view preset) {
  return std::find(list.begin(), list.end(), preset) != list.end();
}

bool model_listed(const std::vector<std::string>& list, std::string_view model) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return equal_ignoring_ascii_case(entry, model); });
}

bool host_listed(const std::vector<std::string>& list, std::string_view host) {
  const std::string wanted = normal_host(host);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return host_matches(normal_host(entry), wanted); });
}

}  // namespace entitlement

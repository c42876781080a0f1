/*
 * Decides whether an address may be opened: one pass refuses blanks and control bytes, then the
 * scheme is matched and the character after it is checked.
 */
#include "term/web_address.h"

#include <cctype>

namespace term::links {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case. The cast keeps tolower
    // defined for bytes above 0x7F.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool openable_address(std::string_view address) {
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  std::string_view rest;
  if (starts_with_ignoring_case(address, "https://")) {
    rest = address.substr(8);
  } else if (starts_with_ignoring_case(address, "http://")) {
    rest = address.substr(7);
  } else {
    return false;
  }
  // A host must follow: not empty, not straight into a path, query or fragment.
  return !rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#';
}

}  // namespace term::links

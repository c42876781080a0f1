// Comments and trailing commas out, strings untouched: the two passes track
// strings the same way, so a "//" or "," inside a string value stays.
#include "sandbox/devcontainer/devcontainer.h"

#include "platform/text/utf8.h"

namespace sandbox::devcontainer {
namespace {

std::string without_comments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_string) {
      out += c;
      // An escaped character is copied together with its backslash, so the quote in \" does not
      // end the string.
      if (c == '\\' && k + 1 < text.size()) {
        out += text[++k];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
    } else if (c == '/' && k + 1 < text.size() && text[k + 1] == '/') {
      k += 2;
      while (k < text.size() && text[k] != '\n' && text[k] != '\r') ++k;
      // The line break that ends the comment is kept, so parser messages that count lines still
      // fit.
      if (k < text.size()) out += text[k];
    } else if (c == '/' && k + 1 < text.size() && text[k + 1] == '*') {
      const size_t end = text.find("*/", k + 2);
      // Stops on the closing "/", which the loop's own step then passes.
      k = end == std::string_view::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Tells whether the first character after any white space is a closing bracket. It steps by
// decoded code points because a white space character can take several bytes.
bool closes_next(std::string_view text, size_t from) {
  size_t k = from;
  while (k < text.size()) {
    const text::Decoded d = text::decode(text, k);
    // Unicode white space, not only JSON's four.
    if (!text::is_space(d.code_point)) return text[k] == '}' || text[k] == ']';
    k += d.length;
  }
  return false;
}

std::string without_trailing_commas(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (in_string) {
      out += c;
      if (c == '\\' && k + 1 < text.size()) {
        out += text[++k];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    // The comma is dropped only outside strings, and the white space behind it is still copied.
    if (c == ',' && closes_next(text, k + 1)) continue;
    out += c;
  }
  return out;
}

}  // namespace

std::string plain_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) return {};
  return without_trailing_commas(without_comments(text));
}

}  // namespace sandbox::devcontainer

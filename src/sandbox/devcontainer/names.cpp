/*
 * Decides by ASCII characters alone whether text from a dev container file may be used as a user,
 * build target or variable name, or as plain text in messages and arguments.
 */
#include "platform/text/utf8.h"
#include "sandbox/devcontainer/devcontainer.h"

namespace sandbox::devcontainer {
namespace {

bool ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool valid_user_part(std::string_view part) {
  // A leading "-" could be taken for an option once the name stands on a command line.
  if (part.empty() || part.size() > 64 || part[0] == '-' || part[0] == '.') return false;
  for (const char c : part) {
    if (!ascii_letter_or_digit(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

std::expected<void, SandboxError> plain_text(std::string_view value, std::string_view what) {
  if (!text::has_control(value)) return {};
  return std::unexpected(
      SandboxError{.kind = SandboxError::Kind::ControlCharacters, .value = std::string(value), .what = std::string(what)});
}

bool valid_user(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return valid_user_part(text);
  // The split is at the first colon, so in "a:b:c" the second part is "b:c" and its colon is
  // refused. "a:" fails on its empty second part.
  return valid_user_part(text.substr(0, colon)) && valid_user_part(text.substr(colon + 1));
}

bool valid_env_name(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (const char c : text) {
    if (!ascii_letter_or_digit(c) && c != '_') return false;
  }
  return true;
}

}  // namespace sandbox::devcontainer

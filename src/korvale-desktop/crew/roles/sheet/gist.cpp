/*
 * Cuts a role's instructions to a short first line, counting characters rather than bytes so that
 * a multi-byte character is not split.
 */
#include "korvale-desktop/crew/roles/sheet/gist.h"

#include "platform/text/utf8.h"

namespace korvale_desktop::crew::roles {

std::string gist(std::string_view instructions) {
  std::string_view line = instructions.substr(0, instructions.find('\n'));
  // A shorter line means a line feed was found; "x\r" without one keeps its return.
  if (line.size() < instructions.size() && line.ends_with('\r')) line.remove_suffix(1);
  if (text::char_count(line) <= kGistChars) return std::string(line);
  return std::string(text::first_chars(line, kGistChars)) + "…";
}

}  // namespace korvale_desktop::crew::roles

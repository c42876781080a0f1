#include "pty/shell.h"

#include "platform/text/utf8.h"

namespace pty::shell {

std::optional<Program> shell_from(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return Program{std::string(trimmed), {}};
}

}  // namespace pty::shell

/*
 * Trims the entry, then tests the trimmed view and copies it into an owned string only when it
 * passes.
 */
#include "agents/accounts/clean_secret.h"

#include "platform/text/utf8.h"

namespace agents::accounts {

std::expected<std::string, AccountError> clean_secret(std::string_view entered) {
  const std::string_view key = text::trim(entered);
  if (key.empty()) return std::unexpected(AccountError::key_whitespace());
  if (text::has_space(key)) return std::unexpected(AccountError::key_whitespace());
  // The limit counts bytes after trimming: 2560 pass, 2561 do not.
  if (key.size() > kMaxKeyBytes) return std::unexpected(AccountError::key_too_long());
  return std::string(key);
}

}  // namespace agents::accounts

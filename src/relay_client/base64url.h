#pragma once

#include <optional>
#include <string>
#include <string_view>

// base64url (RFC 4648, section 5: "-" and "_" in place of "+" and "/")
// without "=": pairing codes, sealed frames, VAPID keys and tokens, and the
// keys of a push subscription.
namespace relay_client::base64url {

std::string encode(std::string_view bytes);

// Nothing unless `text` is exactly what encode() writes for some bytes: only
// the URL-safe alphabet, no "=", no lone last character, and no bits set in
// the last character beyond the data.
std::optional<std::string> decode(std::string_view text);

}  // namespace relay_client::base64url

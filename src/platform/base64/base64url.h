#pragma once

#include <optional>
#include <string>
#include <string_view>

// base64url (RFC 4648, section 5: "-" and "_" in place of "+" and "/")
// without "=": sync codes and sealed blobs, pairing codes, sealed frames,
// VAPID keys and tokens, and the keys of a push subscription.
//
//   base64::encode_url("\xfb\xff")   // "-_8"
//   base64::decode_url("Zm8")        // "fo"
namespace base64 {

std::string encode_url(std::string_view bytes);

// Nothing unless `text` is exactly what encode_url() writes for some bytes: only
// the URL-safe alphabet, no "=", no lone last character, and no bits set in
// the last character beyond the data.
std::optional<std::string> decode_url(std::string_view text);

}  // namespace base64

#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64url without padding (RFC 4648 section 5: "A"-"Z", "a"-"z", "0"-"9",
// "-" and "_"), the form of sync codes and sealed blobs.
namespace account::sync {

std::string base64url_encode(std::string_view bytes);
// Nothing unless `text` is exactly what encode writes for some bytes: only
// the alphabet (no "=", no white space), no lone last character, and no
// bits set that the last character leaves over.
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace account::sync

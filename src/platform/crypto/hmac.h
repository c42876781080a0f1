#pragma once

#include <string>
#include <string_view>

// HMAC-SHA256 on byte strings: the 32-byte tag. Like the digest it cannot
// fail short of memory running out, which ends the process.
namespace crypto {

std::string hmac_sha256(std::string_view key, std::string_view data);

}  // namespace crypto

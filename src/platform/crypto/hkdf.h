#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// HKDF with HMAC-SHA256 (RFC 5869) on byte strings.
//
//   std::string key = crypto::hkdf_sha256(secret, {}, "korvale-...-v1", 32);
namespace crypto {

// The longest output of one expansion: 255 blocks of the hash.
inline constexpr std::size_t kHkdfMaxLength = 255 * 32;

// The pseudorandom key of `input`; an empty salt stands for 32 zero bytes.
std::string hkdf_extract(std::string_view salt, std::string_view input);
// `length` bytes (at most kHkdfMaxLength: asking for more is a mistake in
// the caller and ends the process) from a pseudorandom key and a label.
std::string hkdf_expand(std::string_view prk, std::string_view info, std::size_t length);
// Both steps, the intermediate key wiped.
std::string hkdf_sha256(std::string_view input, std::string_view salt, std::string_view info, std::size_t length);

}  // namespace crypto

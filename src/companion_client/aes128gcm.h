#pragma once

#include <string>
#include <string_view>

// The pieces of Web Push encryption below the random draws, so that the
// RFCs' own examples can be replayed against them.
namespace companion_client::push::detail {

// RFC 8188 "aes128gcm" with one record: the header (salt, record size 4096,
// key id) and the payload with its 0x02 delimiter, sealed under the key and
// nonce derived from `ikm` and `salt`.
std::string aes128gcm(std::string_view ikm, std::string_view salt, std::string_view key_id, std::string_view payload);

// RFC 8291 section 3.4: the input keying material of one message from the
// ECDH secret, the auth secret and both public keys (uncompressed).
std::string webpush_ikm(std::string_view shared, std::string_view auth, std::string_view ua_public,
                        std::string_view as_public);

}  // namespace companion_client::push::detail

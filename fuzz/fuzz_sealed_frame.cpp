// Any bytes as a frame from the relay, opened with a fixed pairing in both
// directions. The bytes are also sealed as a plaintext and opened, so the
// reader behind the tag sees fuzzed envelopes too: whatever opens must be
// what an envelope read from those bytes gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base64/base64url.h"
#include "companion_client/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace seal = companion_client::seal;
  using companion_wire::Role;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::array<uint8_t, seal::kSecretSize> secret{};
  secret.fill(0x5a);
  const seal::Pairing pairing = seal::Pairing::from_secret(secret);

  (void)pairing.open(Role::desktop, bytes);
  (void)pairing.open(Role::companion, bytes);

  const std::string nonce(seal::kNonceSize, '\x11');
  const std::string frame =
      base64::encode_url(nonce + pairing.cipher().seal(nonce, pairing.channel() + 'C', bytes));
  const auto opened = pairing.open(Role::companion, frame);
  const auto read = companion_wire::read_envelope(bytes);
  if (opened.has_value() != read.has_value()) std::abort();
  if (opened && !(*opened == *read)) std::abort();
  if (pairing.open(Role::desktop, frame)) std::abort();
  return 0;
}

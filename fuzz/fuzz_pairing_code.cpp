// Any bytes as a pairing code or link a user pastes: a code that reads
// gives a pairing whose own code and link read back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "companion_client/seal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace seal = companion_client::seal;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pairing = seal::Pairing::from_code(text);
  if (!pairing) return 0;
  const auto by_code = seal::Pairing::from_code(pairing->code());
  const auto by_link = seal::Pairing::from_code(pairing->link("https://companion.example/"));
  if (!by_code || !(*by_code == *pairing) || !by_link || !(*by_link == *pairing)) std::abort();
  return 0;
}

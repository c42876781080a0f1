// Any bytes as the desktop's "companion.json". The reader gives the
// pairings or nothing; pairings it gives are written and read back as the
// same pairings, none remembering more devices than the bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/cloud/companion/pairing_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace companion = korvale_desktop::cloud::companion;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto got = korvale_desktop::cloud::companion::parse_pairings(bytes);
  if (!got) return 0;
  for (const auto& pairing : *got) {
    if (pairing.devices.size() > korvale_desktop::cloud::companion::kMaxDevices) std::abort();
  }
  auto again = korvale_desktop::cloud::companion::parse_pairings(korvale_desktop::cloud::companion::pairings_text(*got));
  if (!again || *again != *got) std::abort();
  return 0;
}

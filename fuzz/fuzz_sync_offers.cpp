// Any bytes as "sync-offers.json": they read as offers or are refused
// whole; every copy read names a file in "sync-backups" of the state folder
// and nothing else, a deletion has none, and offers read back from their
// own writing are the same offers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings_sync/offers_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path state = "/state";
  const std::filesystem::path backups = state / "sync-backups";
  const auto offers = settings_sync::parse_offers(text, state);
  if (!offers) return 0;
  for (const auto& offer : offers->offers) {
    const auto& kept = offer.kept;
    if (kept.deletion != kept.copy.empty()) std::abort();
    for (const auto* copy : {&kept.copy, kept.base ? &*kept.base : nullptr}) {
      if (copy == nullptr || copy->empty()) continue;
      if (copy->parent_path() != backups || copy->filename() == ".." || copy->filename() == ".") std::abort();
    }
  }
  const auto again = settings_sync::parse_offers(settings_sync::offers_text(*offers), state);
  if (!again) std::abort();
  if (offers->dismissed.size() <= settings_sync::kMaxDismissed && *again != *offers) std::abort();
  return 0;
}

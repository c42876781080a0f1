// Any bytes as "data-move.json", "moved-from.json" or a layers'
// "manifest.json" met by a data-folder move: the records either read or
// not, a record read writes back to the same record, and a re-pointed
// manifest is a manifest again with nothing left to re-point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvale-desktop/desk/data_move/mover/repoint.h"
#include "korvale-desktop/desk/data_move/records.h"

namespace data_move = korvale_desktop::desk::data_move;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto failed = korvale_desktop::desk::data_move::Failed::parse(bytes)) {
    if (korvale_desktop::desk::data_move::Failed::parse(failed->text()) != failed) std::abort();
  }
  if (auto moved = korvale_desktop::desk::data_move::MovedFrom::parse(bytes)) {
    if (korvale_desktop::desk::data_move::MovedFrom::parse(moved->text()) != moved) std::abort();
  }
  if (auto repointed = korvale_desktop::desk::data_move::repointed_manifest(bytes, "/d/k", "/n/k")) {
    if (repointed->checkouts.empty()) std::abort();
    for (const auto& checkout : repointed->checkouts) {
      if (!checkout.starts_with("/n/k")) std::abort();
    }
    if (korvale_desktop::desk::data_move::repointed_manifest(repointed->text, "/d/k", "/n/k")) std::abort();
  }
  return 0;
}

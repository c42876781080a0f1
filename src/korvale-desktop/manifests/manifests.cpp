/*
 * Loads the built-in agent manifests on first use, shares that one list among callers and finds
 * entries in it by id.
 */
#include "korvale-desktop/manifests/manifests.h"

#include <algorithm>

#include "diag/logging.h"

namespace korvale_desktop::manifests {

Manifests manifests() {
  // The static is initialised once even with several threads calling; a failed load is kept too,
  // so later calls do not try again.
  static const Manifests loaded = [] {
    auto built_in = agents::manifest::built_in();
    if (!built_in) {
      diag::error("korvale_desktop::manifests", "agent manifests not loaded", {{"error", built_in.error().text()}});
      return std::make_shared<const std::vector<agents::manifest::Manifest>>();
    }
    return std::make_shared<const std::vector<agents::manifest::Manifest>>(std::move(*built_in));
  }();
  return loaded;
}

// The result points into the list, so it is good only while the caller holds that list, which must
// not be null.
const agents::manifest::Manifest* find(const Manifests& list, std::string_view id) {
  auto it = std::ranges::find(*list, id, &agents::manifest::Manifest::id);
  return it == list->end() ? nullptr : &*it;
}

}  // namespace korvale_desktop::manifests

namespace korvale_desktop::manifests {

std::optional<std::string> paused(std::string_view) { return std::nullopt; }

}  // namespace korvale_desktop::manifests

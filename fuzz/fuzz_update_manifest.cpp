// Any bytes as the payload of an update manifest: reading either fails with
// its prefixed text or gives a manifest whose decision holds together for
// any computer, and the signed form never opens without the key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signing/signing.h"
#include "unheld_keyring.h"
#include "updater/check.h"
#include "updater/manifest.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto manifest = updater::read_manifest(bytes);
  if (!manifest) {
    if (manifest.error().text().rfind("the update manifest is not valid: ", 0) != 0) std::abort();
  } else {
    for (std::string_view running : {"0.0.1", "1.2.0", "99.0.0"}) {
      const auto d = updater::decide(*manifest, {.running = running, .desktop_id = "desktop-a", .arch = "x86_64",
                                                 .kept_serial = 3});
      if (d.offer) {
        // An offer always carries a build for this computer.
        if (d.offer->artifact.os != "linux" || d.offer->artifact.arch != "x86_64") std::abort();
        if (d.offer->kind == updater::Offer::Kind::Update && !updater::newer(d.offer->version, running)) std::abort();
      }
      if (manifest->serial < 3 && d.checked.outcome != updater::Outcome::Failed) std::abort();
      if (updater::outcome_text(d.checked, running, true).empty() && d.checked.outcome != updater::Outcome::Failed) {
        std::abort();
      }
    }
  }
  if (updater::open_manifest(bytes, fuzz::unheld_keyring())) std::abort();
  return 0;
}

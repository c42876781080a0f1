// Any byte sequence as the address a user or an agent typed for a portal,
// and as a page's reply text. An accepted address is http, https or
// about:blank and reads back unchanged; a capped text is a prefix of the
// input (plus the mark) that never ends inside a character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"
#include "portals/hub.h"

namespace {

bool ascii_starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto address = portals::normalize_url(bytes)) {
    const bool allowed = ascii_starts_with_nocase(*address, "http://") ||
                         ascii_starts_with_nocase(*address, "https://") ||
                         ascii_starts_with_nocase(*address, "about:blank");
    if (!allowed) std::abort();
    auto again = portals::normalize_url(*address);
    if (!again || *again != *address) std::abort();
  }

  // Small inputs stand for large ones: repeat them past the cap.
  std::string big;
  if (!bytes.empty())
    while (big.size() <= portals::kCapBytes) big.append(bytes);
  const std::string capped = portals::cap(big);
  if (big.size() > portals::kCapBytes) {
    if (!capped.ends_with(portals::kCapMark)) std::abort();
    const std::string_view kept = std::string_view(capped).substr(0, capped.size() - portals::kCapMark.size());
    if (kept.size() > portals::kCapBytes || !big.starts_with(kept)) std::abort();
    if (kept != text::cut_at_boundary(big, portals::kCapBytes)) std::abort();
  } else if (capped != big) {
    std::abort();
  }
  return 0;
}

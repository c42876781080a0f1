// A portal frame's picture comes from another process as base64 text of a
// JPEG. Any text gives a picture within the limits or nothing; the bytes
// are also fed to the JPEG side directly, as the base64 of themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/machines/portal_frames/picture.h"
#include "platform/base64/base64.h"

namespace {

void check(const std::shared_ptr<const gui::Image>& picture) {
  namespace pf = korvale_desktop::machines::portal_frames;
  if (!picture) return;
  if (picture->width <= 0 || picture->height <= 0) std::abort();
  if (static_cast<std::uint32_t>(picture->width) > pf::kMaxPictureSide) std::abort();
  if (static_cast<std::uint32_t>(picture->height) > pf::kMaxPictureSide) std::abort();
  if (picture->frames.size() != 1) std::abort();
  if (picture->frames[0].size() != static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = korvale_desktop::machines::portal_frames;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = base64::decode_strict(text)) {
    // Canonical text reads back to itself.
    if (base64::encode(*bytes) != text) std::abort();
  }
  check(pf::decode_picture(text));
  check(pf::decode_picture(base64::encode(text)));
  return 0;
}

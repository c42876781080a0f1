// A portal frame's picture comes from another process as base64 text of a
// JPEG. Any text gives a picture within the limits or nothing; the bytes
// are also fed to the JPEG side directly, as the base64 of themselves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korvale-desktop/portal_frames/picture.h"

namespace {

std::string base64_of(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(n >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void check(const std::shared_ptr<const gui::Image>& picture) {
  namespace pf = korvale_desktop::portal_frames;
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
  namespace pf = korvale_desktop::portal_frames;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = pf::decode_base64(text)) {
    // Canonical text reads back to itself.
    if (base64_of(*bytes) != text) std::abort();
  }
  check(pf::decode_picture(text));
  check(pf::decode_picture(base64_of(text)));
  return 0;
}

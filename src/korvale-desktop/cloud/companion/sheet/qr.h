#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A pairing link as a QR code (ISO/IEC 18004) at error correction level M:
// the smallest version that holds the text, segment modes and mask chosen
// by the encoder. Modules row-major, true for dark.
namespace korvale_desktop::cloud::companion {

struct QrCode {
  std::vector<bool> modules;
  uint32_t width = 0;
  friend bool operator==(const QrCode&, const QrCode&) = default;
};

// None when the text does not fit the largest version.
std::optional<QrCode> encode_qr(std::string_view text);

// The drawn box: 4 pixels a module and a quiet zone of four modules a side.
inline constexpr float kModulePx = 4;
inline constexpr float kQuietPx = 16;
inline float qr_side(uint32_t width) { return kModulePx * static_cast<float>(width) + 2 * kQuietPx; }

}  // namespace korvale_desktop::cloud::companion

/*
 * Encodes a text through libqrencode and copies the result into a QrCode that owns its modules.
 */
#include "korvale-desktop/cloud/companion/sheet/qr.h"

#include <memory>
#include <string>

#include <qrencode.h>

namespace korvale_desktop::cloud::companion {

std::optional<QrCode> encode_qr(std::string_view text) {
  // The C encoder reads up to a zero byte, which a string_view need not have.
  const std::string zero_ended(text);
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(zero_ended.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
  if (!code) return std::nullopt;
  QrCode out;
  out.width = static_cast<uint32_t>(code->width);
  out.modules.reserve(static_cast<size_t>(out.width) * out.width);
  // Only the lowest bit says dark.
  for (size_t i = 0; i < static_cast<size_t>(out.width) * out.width; ++i) out.modules.push_back((code->data[i] & 1) != 0);
  return out;
}

}  // namespace korvale_desktop::cloud::companion

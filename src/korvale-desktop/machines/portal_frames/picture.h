#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gui/image.h"

// A portal frame's picture as the host sends it, a JPEG in base64 text,
// turned into the UI's image form. The text comes from another process:
// its size, the JPEG's own size and its dimensions are checked before any
// pixel is decoded, so no frame can make the desktop allocate without
// bound.
namespace korvale_desktop::machines::portal_frames {

// Larger pictures are refused: no portal node is that wide or tall.
inline constexpr std::uint32_t kMaxPictureSide = 8192;
// A host wire frame holds at most 1 MiB, so no honest picture is larger.
inline constexpr std::size_t kMaxJpegBytes = 1 << 20;

// The picture, or nothing when the text is not a well-formed base64 JPEG
// within the limits.
std::shared_ptr<const gui::Image> decode_picture(std::string_view jpeg_base64);

}  // namespace korvale_desktop::machines::portal_frames

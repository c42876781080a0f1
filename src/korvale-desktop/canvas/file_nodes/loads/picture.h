// Pictures of project-file nodes: any format stb_image knows, recognised
// from the bytes, scaled down to fit 1600 × 1600 and made into one frame
// of 0xAARRGGBB pixels. Safe on any bytes; runs off the UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "korvale-desktop/canvas/file_nodes/error.h"
#include "korvale-desktop/canvas/file_nodes/states.h"

namespace korvale_desktop::canvas::file_nodes {

inline constexpr std::uint32_t kPictureSide = 1600;
// A picture claiming more pixels is not decoded: a small file could
// otherwise ask for gigabytes.
inline constexpr std::uint64_t kDecodePixelLimit = 64ull * 1024 * 1024;

struct Picture {
  Image image;                                     // at most kPictureSide each way
  std::pair<std::uint32_t, std::uint32_t> pixels;  // the picture's own size
};

// The size a picture is shown at: its own up to 1600 × 1600, else scaled
// to fit with its aspect ratio kept (never below 1).
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height);

// The decoder's reason on failure: TooLarge for more bytes or pixels than
// are decoded, else Unreadable.
std::expected<Picture, Error> decode_picture(std::string_view bytes);

}  // namespace korvale_desktop::canvas::file_nodes

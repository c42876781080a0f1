// What the user hands to a canvas's agents: a dropped or pasted file, or a
// picture from the clipboard, read into a name and bytes that the canvas's
// shared-files area (on this computer or on its host) stores.
//
//   auto ready = share::read(share::item::Path{"/home/me/report.pdf"});
//   if (ready) files::shared::share_bytes(project, ready->name, ready->bytes);
//
// Reading touches nothing shared: it runs on any thread, one item per call.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "korvale-desktop/canvas/file_nodes/error.h"
#include "platform/gui/platform.h"

namespace korvale_desktop::canvas::share {

using file_nodes::Error;

namespace item {
// A file on this computer, as the window or the clipboard named it.
struct Path {
  std::filesystem::path path;
  friend bool operator==(const Path&, const Path&) = default;
};
// A picture from the clipboard in the format the clipboard gave.
struct Image {
  gui::ImageFormat format = gui::ImageFormat::Png;
  std::string bytes;
  friend bool operator==(const Image&, const Image&) = default;
};
}  // namespace item

struct Item : std::variant<item::Path, item::Image> {
  using variant::variant;
  // What messages call it: "the screenshot" for a picture; a path's last
  // component (lossy UTF-8), or the whole path when it ends in no name.
  std::string label() const;
};

// An item read whole, under the name it is shared by.
struct Ready {
  std::string name;
  std::string bytes;
};

// Pictures wider or taller than this are not decoded: their pixels alone
// would take more memory than any screenshot needs.
inline constexpr int kMaxSide = 16'384;
inline constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;
// Pixels a small picture may claim whatever its size in bytes.
inline constexpr std::uint64_t kFreePixels = 4ull * 1024 * 1024;

// A path: refused when it cannot be read (Unreadable), is a folder, a
// symbolic link or another kind than a plain file (NotAFile), or is larger
// than the shared-files area keeps (files::shared::kMaxBytes, checked
// before reading: TooLarge); every message starts with the label. A picture: PNG,
// JPEG, WebP, GIF and SVG bytes kept as they are, other formats decoded
// and written again as PNG; named "screenshot-YYYYMMDD-HHMMSS.<ext>" from
// `now` in UTC.
std::expected<Ready, Error> read(const Item& item,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// "screenshot-20270131-235959.png": always one plain file name.
std::string screenshot_name(std::chrono::system_clock::time_point when, std::string_view extension);

}  // namespace korvale_desktop::canvas::share

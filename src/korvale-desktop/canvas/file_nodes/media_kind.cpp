/*
 * Sorts a path into picture, binary or text by its extension alone, without opening the file.
 * media_kind isolates the last path component, lowercases what follows its last dot and looks that
 * up in two fixed lists; an extension in neither counts as text.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>

#include "korvale-desktop/canvas/file_nodes/source.h"

namespace korvale_desktop::canvas::file_nodes {
namespace {

constexpr std::array<std::string_view, 9> kPictures = {"png", "jpg", "jpeg", "gif", "bmp", "ico", "tif", "tiff", "webp"};
constexpr std::array<std::string_view, 48> kBinaries = {
    "gz",  "7z",  "xz",   "so",   "db",  "pdf",  "zip",  "tgz",   "rar",   "tar",  "bz2",  "mp4",   "mov",
    "mkv", "avi", "mp3",  "wav",  "ogg", "m4a",  "exe",  "dll",   "msi",   "dmg",  "iso",  "doc",   "xls",
    "ppt", "odt", "ods",  "psd",  "ttf", "otf",  "bin",  "jar",   "pdb",   "webm", "flac", "docx",  "xlsx",
    "pptx", "heic", "avif", "woff", "woff2", "wasm", "dylib", "class", "sqlite"};

bool among(std::string_view ext, std::span<const std::string_view> list) {
  return std::ranges::find(list, ext) != list.end();
}

}  // namespace

MediaKind media_kind(std::string_view path) {
  // Folders are cut off first so that their dots don't count: "v1.2/README" is Text.
  const auto cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // The last dot decides: "a.tar.gz" is looked up as "gz".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return MediaKind::Text;
  std::string ext(name.substr(dot + 1));
  // tolower needs a non-negative value, hence the unsigned char.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (among(ext, kPictures)) return MediaKind::Image;
  if (among(ext, kBinaries)) return MediaKind::Binary;
  return MediaKind::Text;
}

}  // namespace korvale_desktop::canvas::file_nodes

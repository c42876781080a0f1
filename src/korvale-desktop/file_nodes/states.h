// What a canvas view holds for its file-tree and project-file nodes, and
// the results of the background loads that fill it. Nothing of this is
// saved: the document keeps only each node's path settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "files/project.h"
#include "korvale-desktop/file_nodes/file_edit.h"
#include "platform/gui/image.h"

namespace korvale_desktop::file_nodes {

using Clock = std::chrono::steady_clock;
using Image = std::shared_ptr<const gui::Image>;

// A picture or binary file's last load.
struct Media {
  std::string revision;                // byte revision of the first piece
  std::optional<std::string> message;  // why no picture is shown
  std::uint64_t size = 0;
  Image image;                         // at most 1600 × 1600, BGRA
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pixels;  // before scaling
};

struct TreeState {
  std::optional<std::string> error;
  // "" is the tree's root folder; every other key an expanded folder,
  // relative to that root.
  std::map<std::string, files::Listing> listings;
  files::BadgeMap badges;
  std::optional<Clock::time_point> loaded;  // none: due at the next pass
  std::uint32_t scroll = 0;                 // rows scrolled off the top
  bool loading = false;
};

struct FileState {
  std::optional<FileEdit> edit;  // while the file is edited in place
  std::optional<files::TextFile> text;
  std::optional<std::string> diff;
  std::optional<std::string> error;
  std::optional<Media> media;
  std::optional<Clock::time_point> loaded;
  std::uint32_t scroll = 0;  // lines of the text scrolled off the top
  bool loading = false;
  std::uint8_t mode = 0;  // 0 text, 1 changes not staged, 2 staged changes
  std::optional<files::Badge> badge;
};

struct TreeLoad {
  std::optional<std::string> error;
  std::map<std::string, files::Listing> listings;
  files::BadgeMap badges;
};

struct MediaLoad {
  Media media;
  std::optional<std::string> error;
  bool unchanged = false;  // the file still has the revision shown
};

struct FileLoad {
  std::optional<files::TextFile> text;
  std::optional<std::string> diff;
  std::optional<std::string> error;
  std::optional<files::Badge> badge;
};

}  // namespace korvale_desktop::file_nodes

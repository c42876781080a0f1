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
#include <vector>

#include "files/project.h"
#include "host_wire/files.h"
#include "korvale-desktop/canvas/file_nodes/edit/file_edit.h"
#include "korvale-desktop/canvas/file_nodes/edit/note_edit.h"
#include "platform/gui/image.h"

namespace korvale_desktop::canvas::file_nodes {

using Clock = std::chrono::steady_clock;
using Image = std::shared_ptr<const gui::Image>;

// A picture or binary file's last load.
struct Media {
  std::string revision;                // byte revision of the first piece
  std::optional<std::string> message;  // why no picture is shown
  std::uint64_t size = 0;
  Image image;                                                    // at most 1600 × 1600, BGRA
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
  float wheel_rest = 0;                     // wheel pixels not yet a whole row
  bool loading = false;
};

struct FileState {
  std::optional<FileEdit> edit;  // while the file is edited in place
  // The edit's text wrapped to the node's width, what for (the text's
  // version and the width), and the caret's x kept while it moves over the
  // rows. While there are rows, `scroll` counts rows, not lines.
  std::optional<std::pair<std::uint64_t, float>> wrapped_for;
  std::vector<NoteRow> rows;
  std::optional<float> goal_x;
  std::optional<files::TextFile> text;
  std::optional<std::string> diff;
  std::optional<std::string> error;
  std::optional<Media> media;
  std::optional<Clock::time_point> loaded;
  std::uint32_t scroll = 0;  // lines (or rows, above) scrolled off the top
  float wheel_rest = 0;      // wheel pixels not yet a whole line or row
  bool loading = false;
  std::uint8_t mode = 0;  // 0 text, 1 changes not staged, 2 staged changes
  std::optional<files::Badge> badge;

  // Drops the edit and its rows; the line that held the top row stays on
  // top.
  void drop_edit() {
    std::uint32_t line = 0;
    for (std::size_t i = 0; i < rows.size() && i < scroll; ++i) line += rows[i].ends_line ? 1 : 0;
    if (!rows.empty()) scroll = line;
    edit.reset();
    rows.clear();
    wrapped_for.reset();
    goal_x.reset();
  }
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

}  // namespace korvale_desktop::canvas::file_nodes

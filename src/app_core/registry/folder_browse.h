#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_wire/directory.h"

// Adding a project, without the window: the folder a chooser's answer
// names, and what the folder browser sheet shows of a host's listing (its
// rows, the Open button's words, the line under the title). Pure: nothing
// is read, listed or contacted here.
//
//   auto root = registry_ops::chosen_folder(answer);          // "/home/u/src/api"
//   auto rows = registry_ops::browse_rows(listing);          // "../", "src/", ".config/"
//   registry_ops::open_label(listing);                       // "Open u (Enter)"
namespace app_core::registry_ops {

// The folder a path prompt's answer names: its first path as text, bytes
// that are not UTF-8 replaced by U+FFFD; further paths are dropped. None
// when the prompt was cancelled, failed or gave no path.
std::optional<std::string> chosen_folder(const std::optional<std::vector<std::filesystem::path>>& answer);

// A machine as the browser's title names it: every leading "wsl:" removed.
std::string host_label(std::string_view host);

// The folder name the Open button shows: after trailing "/" and "\" are
// removed, the part after the last of them; empty for the root.
std::string shown_folder_name(std::string_view directory);

// "Open {} (Enter)", or "Open (Enter)" while nothing is listed.
std::string open_label(const std::optional<host_wire::directory::Listed>& listing);

// One row of the browser's folder list, in the order it is shown.
struct BrowseRow {
  enum class Kind : uint8_t {
    Up,      // the parent folder: lists `path`
    Folder,  // a sub-folder: lists the listing's directory, entering `enter`
    Note,    // a line of text, not clickable
  };
  Kind kind = Kind::Note;
  std::string id;     // element id, empty for a note
  std::string text;   // as drawn
  std::string label;  // accessible label
  bool hidden = false;
  std::optional<std::string> path;
  std::optional<std::string> enter;
  friend bool operator==(const BrowseRow&, const BrowseRow&) = default;
};
inline constexpr std::string_view kNoFolders = "No folders here";
inline constexpr std::string_view kTruncated = "Only the first 2000 folders are shown";
std::vector<BrowseRow> browse_rows(const host_wire::directory::Listed& listing);

// A remote machine's connection while it is not connected, as its hub
// reports it.
struct LinkState {
  std::string name;
  std::optional<std::string> failure;  // the last attempt's
  uint32_t attempt = 0;
  bool reconnecting = false;
};

// The line under the browser's title: the request's failure (joined to the
// link's own while the machine is not connected), else while nothing is
// listed how the connection stands; none once a listing shows.
std::optional<std::string> browse_status(const std::optional<std::string>& error, bool listed,
                                         std::string_view host_label, const std::optional<LinkState>& link);

// Why a listing came back empty-handed: no answer within the wait, or the
// hub dropped the request.
inline constexpr std::string_view kHostNotConnected = "the host is not connected";

}  // namespace app_core::registry_ops

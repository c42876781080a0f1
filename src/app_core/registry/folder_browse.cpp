/*
 * Turns a folder picker's data into what the user sees: labels, the rows of a listing and a status
 * line. The functions keep no state and do no reading themselves; the caller passes in the
 * listing, error and link state.
 */
#include "app_core/registry/folder_browse.h"

#include <fmt/format.h>

#include "platform/text/utf8.h"

namespace app_core::registry_ops {

// A missing answer and an empty one both mean no folder. Of several paths only the first counts.
std::optional<std::string> chosen_folder(const std::optional<std::vector<std::filesystem::path>>& answer) {
  if (!answer || answer->empty()) return std::nullopt;
  return text::lossy_utf8(answer->front().native());
}

// Strips the prefix as often as it repeats: "wsl:wsl:dev" becomes "dev".
std::string host_label(std::string_view host) {
  while (host.starts_with("wsl:")) host.remove_prefix(4);
  return std::string(host);
}

// Takes both kinds of slash, since the listing may come from either kind of system: "/srv/app/"
// gives "app" and "C:\" gives "C:".
std::string shown_folder_name(std::string_view directory) {
  while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.remove_suffix(1);
  const size_t cut = directory.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? directory : directory.substr(cut + 1));
}

std::string open_label(const std::optional<host_wire::directory::Listed>& listing) {
  if (!listing) return "Open (Enter)";
  return fmt::format("Open {} (Enter)", shown_folder_name(listing->directory));
}

std::vector<BrowseRow> browse_rows(const host_wire::directory::Listed& listing) {
  using Kind = BrowseRow::Kind;
  std::vector<BrowseRow> rows;
  rows.reserve(listing.entries.size() + 2);
  if (listing.parent) {
    rows.push_back({.kind = Kind::Up, .id = "browse-up", .text = "../", .label = "Up one folder", .path = listing.parent});
  }
  for (size_t i = 0; i < listing.entries.size(); ++i) {
    const auto& entry = listing.entries[i];
    // `path` is the listed directory, not the entry's own; the entry's name travels separately in
    // `enter`.
    rows.push_back({.kind = Kind::Folder,
                    .id = fmt::format("browse-entry-{}", i),
                    .text = entry.name + "/",
                    .label = "Folder " + entry.name,
                    .hidden = entry.hidden,
                    .path = listing.directory,
                    .enter = entry.name});
  }
  if (listing.entries.empty()) rows.push_back({.text = std::string(kNoFolders), .label = std::string(kNoFolders)});
  if (listing.truncated) rows.push_back({.text = std::string(kTruncated), .label = std::string(kTruncated)});
  return rows;
}

// An error comes first, then a finished listing, which needs no status, then the link's progress.
std::optional<std::string> browse_status(const std::optional<std::string>& error, bool listed,
                                         std::string_view host_label, const std::optional<LinkState>& link) {
  if (error) {
    if (link && link->failure) return fmt::format("{}: {}", *error, *link->failure);
    return *error;
  }
  if (listed) return std::nullopt;
  if (!link) return fmt::format("Reading {}…", host_label);
  if (link->reconnecting) return fmt::format("Reconnecting to {} · attempt {}", link->name, link->attempt);
  // A first attempt is numbered only once it has a failure to its name.
  if (link->attempt <= 1 && !link->failure) return fmt::format("Connecting to {}…", link->name);
  return fmt::format("Connecting to {} · attempt {}", link->name, link->attempt);
}

}  // namespace app_core::registry_ops

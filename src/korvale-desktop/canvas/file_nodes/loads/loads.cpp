/*
 * Does the blocking work behind file nodes: picks the folder a tree reads, lists folders, and
 * loads texts, diffs and pictures from a local project or a host. The loads return plain results
 * and put failures into them as sentences, so one that fails part way still hands over what it
 * had. No state is kept between calls; a caller passes back the expanded list or the known
 * revision from an earlier result.
 */
#include "korvale-desktop/canvas/file_nodes/loads/loads.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app_core/canvas/checks.h"
#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/file_nodes/loads/picture.h"

namespace korvale_desktop::canvas::file_nodes {

bool due(const std::optional<Clock::time_point>& loaded, Clock::time_point now) {
  if (!loaded) return true;
  return now > *loaded && now - *loaded > kFreshFor;
}

// No root, or an empty one, gives the source back as it is. The path check comes before the split
// into local and host, so both kinds go through it.
std::expected<Source, Error> tree_source(const Source& source, const std::optional<std::string>& root) {
  if (!root || root->empty()) return source;
  if (!app_core::relative_path(*root)) {
    return std::unexpected(Error{Error::Kind::Refused, files::FilesError::outside(*root).text()});
  }
  if (const auto* local = std::get_if<Local>(&source)) {
    auto folder = files::Project{local->folder}.path(*root);
    if (!folder) return std::unexpected(Error{Error::Kind::Refused, folder.error().text()});
    return Local{std::move(*folder)};
  }
  auto host = std::get<Host>(source);
  // This view points into `host.folder`; the new path is fully built before it is assigned, so the
  // view is still valid while it is read. "/srv/app/" with root "src" gives "/srv/app/src", and
  // "/" gives "/src".
  std::string_view folder = host.folder;
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  host.folder = fmt::format("{}/{}", folder, *root);
  return host;
}

// `folder` must not view a string inside a vector that is moved in here, as erasing shifts the
// elements it would point at.
std::vector<std::string> collapse(std::vector<std::string> expanded, std::string_view folder) {
  // The character after the prefix has to be a slash: for "src", "src/lib" goes and "srcdocs"
  // stays. The size test comes first so that the index is in range.
  std::erase_if(expanded, [&](const std::string& entry) {
    return entry == folder || (entry.size() > folder.size() && entry.starts_with(folder) && entry[folder.size()] == '/');
  });
  return expanded;
}

std::vector<std::string> toggle_folder(std::vector<std::string> expanded, std::string_view folder) {
  if (std::ranges::find(expanded, folder) != expanded.end()) return collapse(std::move(expanded), folder);
  expanded.emplace_back(folder);
  return expanded;
}

TreeLoad load_tree(const Source& source, const std::vector<std::string>& expanded) {
  TreeLoad load;
  auto top = list(source, "");
  // Without the top folder there is nothing to hang children on, so the expanded folders and
  // badges are not asked for.
  if (!top) {
    load.error = std::move(top.error().message);
    return load;
  }
  load.listings.emplace("", std::move(*top));
  for (const auto& folder : expanded) {
    // A folder that went away only loses its children.
    if (auto listing = list(source, folder)) load.listings.insert_or_assign(folder, std::move(*listing));
  }
  load.badges = badges(source);
  return load;
}

MediaLoad load_media(const Source& source, std::string_view path, MediaKind kind,
                     const std::optional<std::string>& known) {
  MediaLoad load;
  // Only an image needs its bytes; for other kinds just the revision and size of the piece are
  // used.
  const std::uint64_t limit = kind == MediaKind::Image ? kPictureLimit : 0;
  auto first = read_piece(source, path, 0, known, limit);
  if (!first) {
    load.error = std::move(first.error().message);
    return load;
  }
  if (known && first->revision == *known) {
    load.unchanged = true;
    return load;
  }
  // Revision and size are filled in before anything can go wrong with the picture, so a broken or
  // oversized one is recognised as unchanged the next time.
  Media& media = load.media;
  media.revision = first->revision;
  media.size = first->size;
  if (kind != MediaKind::Image) return load;
  if (first->size > kPictureLimit) {
    media.message = std::string(kPictureTooLarge);
    return load;
  }
  std::string bytes = std::move(first->data);
  // The size from the first piece sets the goal. From here on a failure goes into `media.message`,
  // beside the revision, and not into `load.error`.
  while (bytes.size() < media.size) {
    auto piece = read_piece(source, path, bytes.size(), std::nullopt, limit);
    if (!piece) {
      media.message = std::move(piece.error().message);
      return load;
    }
    // The file became shorter than its first reported size; without this the loop would ask for
    // the same offset forever.
    if (piece->data.empty()) break;
    // A file that grew meanwhile is not read past the limit.
    if (bytes.size() + piece->data.size() > kPictureLimit) {
      media.message = std::string(kPictureTooLarge);
      return load;
    }
    bytes += piece->data;
  }
  auto picture = decode_picture(bytes);
  if (!picture) {
    media.message = fmt::format("This image can't be shown: {}", picture.error().text());
    return load;
  }
  media.image = std::move(picture->image);
  // The picture's own dimensions, which differ from those of `image` when it was scaled down.
  media.pixels = picture->pixels;
  return load;
}

FileLoad load_text(const Source& source, std::string_view path, std::uint8_t mode) {
  FileLoad load;
  const auto all = badges(source);
  if (const auto found = all.find(std::string(path)); found != all.end()) load.badge = found->second;
  // Any mode other than 1 and 2 falls through to reading the text.
  if (mode == 1 || mode == 2) {
    auto shown = diff(source, path, mode == 2);
    if (shown) {
      load.diff = std::move(*shown);
    } else {
      load.error = std::move(shown.error().message);
    }
    return load;
  }
  const bool deleted = load.badge == files::Badge::Deleted;
  const auto deleted_text = [&] { return fmt::format("{} was deleted; see its diff", path); };
  // The local project is read directly because its error tells a missing file from other failures:
  // only a missing one with the Deleted badge gets the deletion sentence. The host branch below
  // goes by the badge alone.
  if (const auto* local = std::get_if<Local>(&source)) {
    auto text = files::Project{local->folder}.read(path);
    if (text) {
      load.text = std::move(*text);
    } else if (deleted && text.error().kind() == files::FilesError::Kind::Missing) {
      load.error = deleted_text();
    } else {
      load.error = text.error().text();
    }
    return load;
  }
  auto text = read_text(source, path);
  if (text) {
    load.text = std::move(*text);
  } else {
    load.error = deleted ? deleted_text() : std::move(text.error().message);
  }
  return load;
}

}  // namespace korvale_desktop::canvas::file_nodes

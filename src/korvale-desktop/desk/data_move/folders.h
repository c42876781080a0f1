#pragma once

#include <filesystem>

// How the move compares folders: canonical where the disk allows it, and
// always by whole path components, so "/d/k" never holds "/d/k2".
namespace korvale_desktop::desk::data_move {

// The canonical path; for a path that does not exist yet, its parent's
// canonical path with the last name appended; else the path as written,
// made lexically normal.
std::filesystem::path canonical_or_near(const std::filesystem::path& path);

// Whether `inner` lies strictly below `outer`, component by component.
bool lies_inside(const std::filesystem::path& inner, const std::filesystem::path& outer);

}  // namespace korvale_desktop::desk::data_move

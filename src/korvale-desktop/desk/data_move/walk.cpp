/*
 * Visits what lies below a folder, depth first, handing the visitor regular files and symlinks;
 * directories are entered but not reported. Entries that cannot be read are passed over, so a
 * completed walk does not prove that everything was seen. A visitor's false travels up through the
 * recursion and ends the whole walk.
 */
#include <array>
#include <string_view>
#include <system_error>

#include "korvale-desktop/desk/data_move/data_move.h"

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

// Runtime state, pending updates, the redirect and a failed move's record
// belong to the folder, not to its data.
constexpr std::array<std::string_view, 4> kLeftBehind = {"run", "updates", "location.json", "data-move.json"};

bool left_behind(const fs::path& name) {
  for (auto skipped : kLeftBehind) {
    if (name == skipped) return true;
  }
  return false;
}

// False when the visitor asked to stop.
bool walk_below(const fs::path& folder, const fs::path& relative, bool at_root, const Visitor& visitor) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return true;
    const fs::path name = it->path().filename();
    if (at_root && left_behind(name)) continue;
    std::error_code stat_error;
    // Links are not followed: one that points to a folder is reported with size 0 instead of
    // entered, so a link cycle cannot trap the walk.
    const fs::file_status status = fs::symlink_status(it->path(), stat_error);
    if (stat_error) continue;
    const fs::path inner = relative.empty() ? name : relative / name;
    if (status.type() == fs::file_type::directory) {
      if (!walk_below(it->path(), inner, false, visitor)) return false;
      continue;
    }
    if (status.type() != fs::file_type::regular && status.type() != fs::file_type::symlink) continue;
    Entry entry{inner, status.type(), 0, status.permissions()};
    if (status.type() == fs::file_type::regular) {
      std::error_code size_error;
      entry.size = fs::file_size(it->path(), size_error);
      if (size_error) continue;
    }
    if (!visitor(entry)) return false;
  }
  return true;
}

}  // namespace

void walk(const fs::path& root, const fs::path& folder, const Visitor& visitor) {
  // With root /d, folder /d gives "." and a "run" in it is skipped; folder /d/a gives "a", entries
  // become "a/x", and a "run" in it is visited.
  const fs::path relative = folder.lexically_relative(root);
  const bool at_root = relative.empty() || relative == ".";
  walk_below(folder, at_root ? fs::path() : relative, at_root, visitor);
}

// Holds a reference, so the tally must outlive the visitor. A symlink adds one file and no bytes.
Visitor size_of(Tally& tally) {
  return [&tally](const Entry& entry) {
    ++tally.files;
    tally.bytes += entry.size;
    return true;
  };
}

}  // namespace korvale_desktop::desk::data_move

#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// The direct children of one folder that its ignore files do not ignore
// (rules.h), in the order the system lists them. Hidden entries are kept,
// symbolic links are reported as links and never followed, entries that
// cannot be read are left out. Nothing is sorted.
//
//   ignore::walk_children("/home/ann/app", [](ignore::Child c) {
//     show(c.name, c.kind == ignore::Kind::Dir);
//     return true;  // false stops the walk
//   });
namespace ignore {

enum class Kind {
  Dir,
  File,
  Symlink,
  Other
};

struct Child {
  std::string name;  // the entry's name as the system gives it (bytes)
  Kind kind = Kind::Other;
};

// Fails only when the folder itself cannot be opened.
std::error_code walk_children(const std::filesystem::path& folder, const std::function<bool(Child)>& visit);

}  // namespace ignore

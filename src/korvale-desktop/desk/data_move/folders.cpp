/*
 * Resolves paths as far as the disk allows and compares them name by name; a disk error is not
 * reported but leads to a less resolved path.
 */
#include "korvale-desktop/desk/data_move/folders.h"

#include <algorithm>
#include <system_error>

namespace korvale_desktop::desk::data_move {

namespace fs = std::filesystem;

namespace {

// Without the empty last name that a trailing "/" leaves.
fs::path trimmed(const fs::path& path) {
  fs::path out;
  // "/d/x/../k/" becomes "/d/k/", whose last component is empty, and leaves here as "/d/k".
  for (const auto& part : path.lexically_normal()) {
    if (!part.empty()) out /= part;
  }
  return out;
}

}  // namespace

fs::path canonical_or_near(const fs::path& path) {
  std::error_code ec;
  if (auto whole = fs::canonical(path, ec); !ec) return whole;
  // Trimmed first, because "/d/new/" has no last name to append to the parent.
  const fs::path plain = trimmed(path);
  if (plain.has_parent_path() && plain.has_filename()) {
    if (auto parent = fs::canonical(plain.parent_path(), ec); !ec) return parent / plain.filename();
  }
  return plain;
}

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  const fs::path in = trimmed(inner);
  const fs::path out = trimmed(outer);
  auto in_it = in.begin();
  for (auto out_it = out.begin(); out_it != out.end(); ++out_it, ++in_it) {
    if (in_it == in.end() || *in_it != *out_it) return false;
  }
  // A name must be left over: "/d/k" is inside "/d", but "/d" is not inside itself.
  return in_it != in.end();
}

}  // namespace korvale_desktop::desk::data_move

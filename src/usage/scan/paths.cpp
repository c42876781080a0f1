/*
 * Lists a folder tree with readdir and lstat, and orders and classifies the paths met there. The
 * walk recurses depth first into the caller's vectors, so a folder is recorded before its
 * subfolders. Files arrive in readdir order, which is unspecified; a caller that needs a fixed
 * order sorts with compare_paths.
 */
#include "usage/scan/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

#include "platform/text/utf8.h"

namespace usage::scan {

namespace fs = std::filesystem;

namespace {

// The non-empty components, root "/" included as its own component.
std::vector<std::string_view> components(const std::string& text) {
  std::vector<std::string_view> out;
  std::string_view rest = text;
  // The loop drops the empty part before a leading slash, so without this "/a" and "a" would
  // compare equal; "/a//b/" gives "/", "a", "b".
  if (rest.starts_with('/')) out.emplace_back("/");
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) out.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return out;
}

std::optional<FileTime> time_of(const struct stat& st) {
  return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

int compare_paths(const fs::path& a, const fs::path& b) {
  auto ca = components(a.native());
  auto cb = components(b.native());
  for (size_t i = 0; i < ca.size() && i < cb.size(); ++i) {
    if (int c = ca[i].compare(cb[i]); c != 0) return c < 0 ? -1 : 1;
  }
  // One path begins the other here: the shorter, a folder, sorts before what lies in it.
  if (ca.size() == cb.size()) return 0;
  return ca.size() < cb.size() ? -1 : 1;
}

bool same_path(const fs::path& a, const fs::path& b) { return compare_paths(a, b) == 0; }

// extension() would give just ".zst", so the ending of the whole name is tested.
bool is_compressed(const fs::path& path) { return path.filename().native().ends_with(".jsonl.zst"); }

bool is_log(const fs::path& path) { return path.extension() == ".jsonl" || is_compressed(path); }

void jsonl_files(const fs::path& folder, int depth, std::vector<Found>& out, std::vector<Folder>* folders) {
  if (folders) {
    // Taken before the listing: a file made while it is listed changes it.
    struct stat st {};
    const bool seen = lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    folders->push_back({folder, seen ? time_of(st) : std::nullopt, depth});
  }
  // Each level keeps its handle open while it recurses: nine at once for depths 0 to 8.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = folder / name;
    // The metadata of the entry itself: a link is seen as a link.
    struct stat st {};
    bool have_stat = lstat(path.c_str(), &st) == 0;
    unsigned char type = entry->d_type;
    // Some file systems leave the type unknown, so lstat decides; whatever is neither folder nor
    // regular file becomes DT_LNK, which no branch below takes.
    if (type == DT_UNKNOWN) {
      if (!have_stat) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      if (depth < kDeepestLevel) jsonl_files(path, depth + 1, out, folders);
    } else if (type == DT_REG && is_log(path)) {
      Found found{path, 0, std::nullopt};
      // A file whose lstat failed is still listed, with size 0 and no time, and Scanner's quick
      // pass does not skip it.
      if (have_stat) {
        found.size = static_cast<uint64_t>(st.st_size);
        found.mtime = time_of(st);
      }
      out.push_back(std::move(found));
    }
  }
}

std::optional<std::string> parent_session(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.filename() != "subagents") return std::nullopt;
  std::string name = folder.parent_path().filename().native();
  // A bare "subagents/x.jsonl" has no name above it and gives nothing.
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace usage::scan

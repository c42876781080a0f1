/*
 * Works out which folders a desktop may browse and lists the sub-folders of one of them.
 * runnable_roots turns the start-up values into real paths, and list resolves the requested folder
 * the same way before inside compares the two as text. That comparison only holds for canonical
 * paths, so resolving has to come before checking. Refusals in list are all returned as not_found
 * with a readable reason.
 */
#include "korvaled/services/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "files/project.h"
#include "platform/json/json.h"
#include "platform/sys/error.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::services::directories {

namespace {

namespace fs = std::filesystem;
namespace dir = host_wire::directory;

// Resolves links and dot components through realpath, which needs the path to exist. `error` is
// written only on failure; the buffer realpath allocates is copied and then freed here.
std::optional<fs::path> canonical(const fs::path& path, int& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = errno;
    return std::nullopt;
  }
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

std::string system_error(const std::string& path, int code) {
  return path + ": " + sys::Error::from_errno(code).text();
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<fs::path> runnable_roots(const std::optional<std::string>& roots_variable,
                                     const std::optional<std::string>& home) {
  std::vector<std::string> candidates;
  // A variable that is set but empty still takes this branch and yields one empty candidate, which
  // is dropped below, so HOME is not used as a fallback.
  if (roots_variable) {
    std::size_t start = 0;
    for (;;) {
      // "/a::b" is cut into "/a", "" and "b"; the loop ends after the piece that has no colon
      // behind it.
      const std::size_t colon = roots_variable->find(':', start);
      candidates.push_back(
          roots_variable->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  } else if (home) {
    candidates.push_back(*home);
  }
  std::vector<fs::path> roots;
  for (const auto& candidate : candidates) {
    if (candidate.empty() || candidate.front() != '/') continue;
    int error = 0;
    if (auto resolved = canonical(candidate, error)) roots.push_back(std::move(*resolved));
  }
  return roots;
}

// Compares text, so both sides must already be canonical: "/home/ann/../bob" would otherwise count
// as inside "/home/ann".
bool inside(const fs::path& path, const std::vector<fs::path>& roots) {
  const std::string text = path.string();
  for (const auto& root : roots) {
    const std::string r = root.string();
    if (text == r) return true;
    // The root "/" already ends in the separator. For "/x" the test below would look at text[1],
    // find 'x' instead of '/', and wrongly say no.
    if (r == "/") return text.starts_with('/');
    if (text.size() > r.size() && text.compare(0, r.size(), r) == 0 && text[r.size()] == '/') return true;
  }
  return false;
}

std::string shown(const fs::path& path) {
  std::string text = text::lossy_utf8(path.native());
  if (text.starts_with("\\\\?\\") && !text.substr(4).starts_with("UNC\\")) text.erase(0, 4);
  return text;
}

ports::PortResult<dir::Listed> list(const dir::List& request, const std::vector<fs::path>& roots) {
  if (roots.empty()) return std::unexpected(ports::not_found("this host allows no project folders"));
  std::string folder = request.path ? *request.path : roots.front().string();
  if (request.enter) {
    const std::string& enter = *request.enter;
    // `enter` must be a single component, so it can only lead one level down from the folder and
    // never up or across.
    if (enter.empty() || enter == "." || enter == ".." || enter.find_first_of("/\\") != std::string::npos) {
      return std::unexpected(ports::not_found("not a folder name: " + json::write(enter)));
    }
    if (!folder.ends_with('/')) folder.push_back('/');
    folder += enter;
  }
  if (folder.empty() || folder.front() != '/') return std::unexpected(ports::not_found("not an absolute path"));
  struct stat st {};
  // lstat has to run before realpath, which would follow the link and leave nothing to recognise
  // it by.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(ports::not_found(system_error(folder, errno)));
  if (S_ISLNK(st.st_mode)) return std::unexpected(ports::not_found("a symlinked folder is not listed"));
  int error = 0;
  auto resolved = canonical(folder, error);
  if (!resolved) return std::unexpected(ports::not_found(system_error(folder, error)));
  // The resolved path is checked, not the requested text, so a link or ".." in the middle of the
  // request is judged by where it leads.
  if (!inside(*resolved, roots)) return std::unexpected(ports::not_found("outside the folders this host allows"));
  if (::stat(resolved->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::unexpected(ports::not_found("not a folder"));
  }
  std::unique_ptr<DIR, DirCloser> handle(::opendir(resolved->c_str()));
  if (!handle) return std::unexpected(ports::not_found(system_error(resolved->string(), errno)));

  dir::Listed listed;
  const int fd = ::dirfd(handle.get());
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool folder_entry = false;
    // Some file systems don't report a type in the entry. The fallback asks for it relative to the
    // open folder and without following links, so a link to a folder is left out here just as
    // DT_LNK is in the other branch.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat es {};
      folder_entry = ::fstatat(fd, entry->d_name, &es, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(es.st_mode);
    } else {
      folder_entry = entry->d_type == DT_DIR;
    }
    // A name that is not valid UTF-8 is skipped, not repaired: a repaired name would no longer
    // match the folder when sent back as `enter`.
    if (!folder_entry || !text::is_valid_utf8(name)) continue;
    // The check comes before the push, so exactly 2000 folders are a complete listing and only the
    // 2001st sets truncated. The cut happens before sorting, so which folders remain depends on
    // readdir's order.
    if (listed.entries.size() >= kListingLimit) {
      listed.truncated = true;
      break;
    }
    listed.entries.push_back(dir::Entry{name, name.starts_with('.')});
  }
  // Pairs each entry with its lower-cased name so the key is made once, not on every comparison.
  // Visible folders sort before hidden ones: "b", "sub", ".git".
  std::vector<std::pair<std::string, dir::Entry>> keyed;
  for (auto& e : listed.entries) keyed.emplace_back(files::lower_case(e.name), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.hidden != b.second.hidden) return !a.second.hidden;
    return a.first < b.first;
  });
  listed.entries.clear();
  for (auto& [key, e] : keyed) listed.entries.push_back(std::move(e));
  const fs::path parent = resolved->parent_path();
  // The parent of "/" is "/" itself, hence the first test. The second leaves parent unset at a
  // root, unless another root contains it.
  if (parent != *resolved && inside(parent, roots)) listed.parent = shown(parent);
  listed.directory = shown(*resolved);
  return listed;
}

}  // namespace korvaled::services::directories

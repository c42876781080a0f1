/*
 * Lists the regular files directly inside the folder named by KORVALE_FILES, one path per line,
 * least recently modified first. Control runs straight through run: it checks the words and the
 * setting, has expanded resolve a leading tilde, gathers an Entry for each file it keeps, sorts
 * them with older and joins the paths. Nothing is kept between calls.
 */
#include "korvale-cli/verbs/files.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "platform/sys/error.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvale_cli::files {
namespace {

// True for an empty string too. The range from tab to carriage return also takes in line feed,
// vertical tab and form feed.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

struct Entry {
  std::optional<timespec> modified;
  std::string path;
};

bool older(const Entry& a, const Entry& b) {
  // An entry without a time sorts before one with a time. The path settles what is left, so the
  // order never depends on how the directory was read.
  if (a.modified.has_value() != b.modified.has_value()) return !a.modified.has_value();
  if (a.modified) {
    if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec < b.modified->tv_sec;
    if (a.modified->tv_nsec != b.modified->tv_nsec) return a.modified->tv_nsec < b.modified->tv_nsec;
  }
  return a.path < b.path;
}

}  // namespace

std::string expanded(std::string_view folder, std::optional<std::string_view> home) {
  if (!home || !folder.starts_with('~')) return std::string(folder);
  if (folder.size() == 1) return std::string(*home);
  if (folder[1] != '/' && folder[1] != '\\') return std::string(folder);
  // The separators must go before the join: appending a path that starts with a slash would
  // replace the home folder instead of extending it.
  std::string_view rest = folder.substr(1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  return (std::filesystem::path(std::string(*home)) / std::string(rest)).string();
}

Outcome run(const Tool& tool, args::Words words) {
  if (!words.empty()) return std::unexpected(std::string("usage: korvale files"));
  const auto value = tool.env.text("KORVALE_FILES");
  if (!value || blank(*value)) {
    return std::unexpected(
        std::string("this terminal doesn't know the canvas's shared files; restart it from Korvale"));
  }
  const std::string folder = expanded(*value, tool.env.raw("HOME"));
  DIR* dir = ::opendir(folder.c_str());
  // Nothing shared yet: the desktop makes the folder with the first file.
  if (dir == nullptr && errno == ENOENT) return std::string();
  if (dir == nullptr) {
    return std::unexpected(
        fmt::format("{} can't be read: {}", text::lossy_utf8(folder), sys::Error::from_errno(errno).text()));
  }
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (text::lossy_utf8(name).starts_with('.')) continue;
    const std::string path = (std::filesystem::path(folder) / name).string();
    struct stat st {};
    // lstat looks at the link itself, so symbolic links are skipped along with folders, as is an
    // entry that vanished since it was read.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    entries.push_back(Entry{st.st_mtim, path});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), older);
  std::string out;
  for (const Entry& e : entries) out += text::lossy_utf8(e.path) + "\n";
  return out;
}

}  // namespace korvale_cli::files

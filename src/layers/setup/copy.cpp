#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "layers/setup/setup.h"
#include "platform/sys/fd.h"
#include "platform/text/utf8.h"

namespace layers::setup {

namespace {

namespace fs = std::filesystem;

bool is_pattern(std::string_view entry) { return entry.find('*') != std::string_view::npos; }

// Only a final "*" is a wildcard; an entry with a "*" elsewhere names a file
// of exactly that name.
bool matches(std::string_view pattern, std::string_view name) {
  if (pattern.ends_with('*')) {
    const std::string_view stem = pattern.substr(0, pattern.size() - 1);
    if (stem.find('*') == std::string_view::npos) return name.starts_with(stem);
  }
  return name == pattern;
}

// A literal entry never leaves the project: no "..", no absolute path.
bool literal_stays_inside(std::string_view entry) {
  return !is_pattern(entry) && entry.find("..") == std::string_view::npos && !entry.starts_with('/');
}

// `inner` lies in `outer` (or is it), compared component by component.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool copy_content(int from, int to) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, chunk, static_cast<size_t>(got))) return false;
  }
}

// Makes the folders of `relative`'s parent inside `checkout`, one component
// at a time, refusing any that exists as a link or as something else than a
// folder: the checkout's files come from the repository, and a tracked link
// must not carry a copy out of it.
bool inner_folders(const fs::path& checkout, const fs::path& relative) {
  fs::path at = checkout;
  for (const fs::path& part : relative.parent_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    at /= part;
    struct stat status {};
    if (::lstat(at.c_str(), &status) != 0) {
      if (errno != ENOENT) return false;
      if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return false;
      if (::lstat(at.c_str(), &status) != 0) return false;
    }
    if (!S_ISDIR(status.st_mode)) return false;
  }
  return true;
}

// The source opened for reading when its real place is a regular file
// inside the project; an invalid handle otherwise.
sys::Fd open_source(const fs::path& project, const fs::path& source, struct stat& status) {
  std::error_code ec;
  const fs::path real_project = fs::canonical(project, ec);
  if (ec) return {};
  const fs::path real_source = fs::canonical(source, ec);
  if (ec || !lies_inside(real_source, real_project)) return {};
  // The resolved path itself, so a link swapped in meanwhile is not followed.
  sys::Fd from(::open(real_source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!from.valid()) return {};
  if (::fstat(from.get(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return from;
}

}  // namespace

std::vector<std::string> copy_candidates(const fs::path& project, const std::vector<std::string>& copy) {
  std::vector<std::string> out;
  std::vector<std::string_view> patterns;
  for (const std::string& entry : copy) {
    if (is_pattern(entry)) {
      patterns.push_back(entry);
    } else if (literal_stays_inside(entry)) {
      out.push_back(entry);
    }
  }
  if (!patterns.empty()) {
    std::error_code ec;
    fs::directory_iterator it(project, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code status_ec;
      // Its own type: a link to a file is no regular file here.
      const fs::file_status status = it->symlink_status(status_ec);
      if (status_ec || !fs::is_regular_file(status)) continue;
      const std::string name = text::lossy_utf8(it->path().filename().native());
      if (std::any_of(patterns.begin(), patterns.end(), [&](std::string_view p) { return matches(p, name); })) {
        out.push_back(name);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool copy_one(const fs::path& project, const fs::path& source, const fs::path& target) {
  struct stat status {};
  sys::Fd from = open_source(project, source, status);
  if (!from.valid()) return false;
  std::error_code ec;
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return false;
  }
  // Never over anything at the target, a link (even a dangling one) included.
  sys::Fd to(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to.valid()) return false;
  const bool copied = copy_content(from.get(), to.get()) && ::fchmod(to.get(), status.st_mode & 0777) == 0;
  if (!copied) {
    to.reset();
    ::unlink(target.c_str());
  }
  return copied;
}

bool copy_into(const fs::path& project, const fs::path& checkout, std::string_view relative) {
  const fs::path candidate(relative);
  if (candidate.empty() || candidate.is_absolute()) return false;
  struct stat status {};
  // Checked before any folder is made, so a refused copy leaves nothing.
  if (!open_source(project, project / candidate, status).valid()) return false;
  if (fs::exists(fs::symlink_status(checkout / candidate))) return false;
  if (!inner_folders(checkout, candidate)) return false;
  return copy_one(project, project / candidate, checkout / candidate);
}

std::vector<std::string> copy_files(const fs::path& project, const fs::path& checkout,
                                    const std::vector<std::string>& copy) {
  std::vector<std::string> copied;
  for (std::string& candidate : copy_candidates(project, copy)) {
    if (copy_into(project, checkout, candidate)) copied.push_back(std::move(candidate));
  }
  return copied;
}

}  // namespace layers::setup

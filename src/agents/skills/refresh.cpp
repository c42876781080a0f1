/*
 * Compares the installed skill byte for byte with the wanted text and, when they differ or it
 * cannot be read, replaces the whole folder. Both entry points open the agent folder by path, then
 * work relative to that descriptor: a current copy ends the work, anything else goes to the
 * staging writer. That writer clears leftovers, fills a staging folder, removes the old skill and
 * renames the new one into place, in that order. Errors are built from errno, so each is taken
 * right after the call that failed.
 */
#include "agents/skills/refresh.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/sys/fd.h"

namespace agents::skills {

namespace fs = std::filesystem;

namespace {

// O_NOFOLLOW makes the open fail when the last name is a link, and O_DIRECTORY when it is a plain
// file, so a valid descriptor is a real folder.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

sys::Fd open_dir_at(int at, const char* name) { return sys::Fd(::openat(at, name, kDirFlags)); }

// Removes `name` in the folder `at` with everything in it, never following
// a link: a link is removed itself, whatever it points at.
bool remove_tree_at(int at, const char* name) {
  struct stat st {};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  // A name that is already gone counts as removed, here and at the end, so another process
  // deleting the same tree does not cause a failure.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(at, name, 0) == 0 || errno == ENOENT;
  sys::Fd dir = open_dir_at(at, name);
  if (!dir.valid()) return false;
  // The listing takes over the descriptor it is given and closedir closes it. A duplicate is
  // handed over so that `dir` stays open for removing the children below.
  DIR* listing = ::fdopendir(::dup(dir.get()));
  if (listing == nullptr) return false;
  std::vector<std::string> children;
  // readdir returns null both at the end and on error; only errno tells them apart, so it is
  // cleared before the loop and saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") children.emplace_back(child);
  }
  const int listing_error = errno;
  ::closedir(listing);
  if (listing_error != 0) return false;
  // The names are collected first, so nothing is deleted while the folder is still being read and
  // only one listing is open at a time however deep the tree goes.
  for (const std::string& child : children) {
    if (!remove_tree_at(dir.get(), child.c_str())) return false;
  }
  return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// Whether the installed file holds exactly `text`. A missing, linked, unreadable or non-regular
// file gives false, which leads the callers to rewrite it.
bool current(int skills, std::string_view text) {
  sys::Fd folder = open_dir_at(skills, "korvale");
  if (!folder.valid()) return false;
  // O_NONBLOCK keeps the open from hanging when the name is a FIFO without a writer; the
  // regular-file check below then rejects it.
  sys::Fd file(::openat(folder.get(), "SKILL.md", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return false;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != text.size()) {
    return false;
  }
  // One byte more than expected, so a file that grew after fstat is noticed: for a 10-byte text
  // the buffer holds 11, and reading 11 bytes makes the lengths differ.
  std::string bytes(text.size() + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == text.size() && std::string_view(bytes.data(), got) == text;
}

// write may accept only part of the text, so the rest is offered again until nothing is left; an
// interrupted call is repeated.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The skill staged in a folder of this process, then renamed over the old
// folder, so an agent sees the old folder, none, or the new one whole.
std::expected<void, sys::Error> write_skill(int agent, const fs::path& skills_path, std::string_view text) {
  // EEXIST is accepted whatever has the name; the open that follows fails if it is a link or a
  // plain file.
  if (::mkdirat(agent, "skills", 0777) != 0 && errno != EEXIST) {
    return std::unexpected(sys::Error::last("create " + skills_path.string()));
  }
  sys::Fd skills = open_dir_at(agent, "skills");
  if (!skills.valid()) return std::unexpected(sys::Error::last("open " + skills_path.string()));

  // The process id keeps two processes from sharing a staging folder. A leftover under the same
  // name is removed first, because mkdirat fails on an existing name.
  const std::string staging = ".korvale.refreshing." + std::to_string(::getpid());
  const fs::path staging_path = skills_path / staging;
  if (!remove_tree_at(skills.get(), staging.c_str())) {
    return std::unexpected(sys::Error::last("remove " + staging_path.string()));
  }
  if (::mkdirat(skills.get(), staging.c_str(), 0777) != 0) {
    return std::unexpected(sys::Error::last("create " + staging_path.string()));
  }
  {
    sys::Fd folder = open_dir_at(skills.get(), staging.c_str());
    if (!folder.valid()) return std::unexpected(sys::Error::last("open " + staging_path.string()));
    sys::Fd file(::openat(folder.get(), "SKILL.md", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return std::unexpected(sys::Error::last("create " + (staging_path / "SKILL.md").string()));
    // Flushed before the rename, so the final name is not given to a folder whose file data is
    // still waiting to be written.
    if (!write_all(file.get(), text) || ::fsync(file.get()) != 0) {
      return std::unexpected(sys::Error::last("write " + (staging_path / "SKILL.md").string()));
    }
  }
  // renameat cannot put a folder over a non-empty folder, a file or a link, so the old entry has
  // to go first. Until the rename succeeds there is no skill.
  if (!remove_tree_at(skills.get(), "korvale")) {
    return std::unexpected(sys::Error::last("remove " + (skills_path / "korvale").string()));
  }
  if (::renameat(skills.get(), staging.c_str(), skills.get(), "korvale") != 0) {
    return std::unexpected(sys::Error::last("rename " + staging_path.string()));
  }
  return {};
}

}  // namespace

// Compared as text, not as a number: "0" does not opt out but "00" does.
bool opted_out(const char* value) {
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

std::expected<bool, sys::Error> install(const fs::path& agent_folder, std::string_view skill_text) {
  std::error_code ec;
  fs::create_directories(agent_folder, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "create " + agent_folder.string()));
  sys::Fd agent(::open(agent_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!agent.valid()) return std::unexpected(sys::Error::last("open " + agent_folder.string()));
  // An invalid descriptor is no error yet: write_skill creates a missing folder and reports one
  // that cannot be opened.
  sys::Fd existing = open_dir_at(agent.get(), "skills");
  if (existing.valid() && current(existing.get(), skill_text)) return false;
  if (auto written = write_skill(agent.get(), agent_folder / "skills", skill_text); !written) {
    return std::unexpected(written.error());
  }
  return true;
}

SkillsRefresh refresh(const fs::path& home, std::string_view skill_text) {
  SkillsRefresh out;
  for (const auto& [agent_folder, skills_folder] : kAgentFolders) {
    const fs::path agent_path = home / agent_folder;
    sys::Fd agent(::open(agent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!agent.valid()) {
      // Taken before is_directory runs, since that call may overwrite errno.
      const sys::Error error = sys::Error::last("open " + agent_path.string());
      std::error_code ec;
      // An agent whose folder is absent is not set up for this user; one
      // whose folder exists but cannot be opened is a failure to report.
      if (fs::is_directory(agent_path, ec)) out.failed.emplace_back(home / skills_folder, error);
      continue;
    }
    const fs::path skills = home / skills_folder;
    sys::Fd existing = open_dir_at(agent.get(), "skills");
    if (existing.valid() && current(existing.get(), skill_text)) continue;
    if (auto written = write_skill(agent.get(), skills, skill_text); written) {
      out.written.push_back(skills);
    } else {
      out.failed.emplace_back(skills, written.error());
    }
  }
  return out;
}

}  // namespace agents::skills

#include "platform/ignore/rules.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace ignore {

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool exists_nofollow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// "/a/b/c" gives "/a/b/c", "/a/b", "/a", "/".
std::vector<std::string> folders_upwards(const std::string& folder) {
  std::vector<std::string> out;
  std::string current = folder;
  for (;;) {
    out.push_back(current.empty() ? "/" : current);
    const std::size_t slash = current.rfind('/');
    if (slash == std::string::npos || current.empty()) break;
    current.resize(slash);
    if (current.empty()) {
      if (out.back() != "/") out.emplace_back("/");
      break;
    }
  }
  return out;
}

std::string join(const std::string& folder, const char* name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + name;
}

// The path below `base`, or nothing when it does not lie below it.
std::optional<std::string_view> below(const std::string& base, const std::string& path) {
  if (base == "/") {
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    return std::string_view(path).substr(1);
  }
  if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') {
    return std::nullopt;
  }
  return std::string_view(path).substr(base.size() + 1);
}

Verdict first_verdict(const std::vector<Rules::Source>& sources, const std::string& path, bool is_dir) {
  for (const auto& source : sources) {
    auto rel = below(source.base, path);
    if (!rel) continue;
    const Verdict v = source.file.verdict(*rel, is_dir);
    if (v != Verdict::None) return v;
  }
  return Verdict::None;
}

}  // namespace

std::optional<fs::path> git_common_dir(const fs::path& top) {
  const fs::path dot_git = top / ".git";
  struct stat st {};
  if (::stat(dot_git.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return dot_git;
  const std::string text = trimmed(read_all(dot_git));
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  fs::path gitdir = text.substr(kPrefix.size());
  if (gitdir.is_relative()) gitdir = top / gitdir;
  const std::string common = trimmed(read_all(gitdir / "commondir"));
  if (common.empty()) return gitdir;
  fs::path common_dir = common;
  if (common_dir.is_relative()) common_dir = gitdir / common_dir;
  return common_dir;
}

Rules Rules::for_folder(const fs::path& folder) {
  Rules rules;
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec);
  if (ec) absolute = folder;
  std::string text = absolute.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  rules.folder_ = text;

  const auto upwards = folders_upwards(text);
  for (const auto& dir : upwards) {
    if (exists_nofollow(join(dir, ".git"))) {
      rules.top_ = dir;
      break;
    }
  }
  for (const auto& dir : upwards) {
    const std::string ignore_path = join(dir, ".ignore");
    if (is_regular(ignore_path)) {
      auto file = IgnoreFile::parse(read_all(ignore_path));
      if (!file.empty()) rules.ignores_.push_back({dir, std::move(file)});
    }
  }
  for (const auto& dir : upwards) {
    const std::string gitignore_path = join(dir, ".gitignore");
    if (is_regular(gitignore_path)) {
      auto file = IgnoreFile::parse(read_all(gitignore_path));
      if (!file.empty()) rules.gitignores_.push_back({dir, std::move(file)});
    }
    if (rules.top_ && dir == *rules.top_) break;
  }
  if (rules.top_) {
    if (auto common = git_common_dir(*rules.top_)) {
      const fs::path exclude = *common / "info" / "exclude";
      if (is_regular(exclude)) {
        auto file = IgnoreFile::parse(read_all(exclude));
        if (!file.empty()) rules.exclude_ = Source{*rules.top_, std::move(file)};
      }
    }
  }
  return rules;
}

Verdict Rules::verdict(const std::string& path, bool is_dir) const {
  Verdict v = first_verdict(ignores_, path, is_dir);
  if (v == Verdict::None) v = first_verdict(gitignores_, path, is_dir);
  if (v == Verdict::None && exclude_) {
    if (auto rel = below(exclude_->base, path)) v = exclude_->file.verdict(*rel, is_dir);
  }
  return v;
}

bool Rules::ignored(const std::string& path, bool is_dir) const { return verdict(path, is_dir) == Verdict::Ignore; }

bool Rules::ignored_with_parents(const std::string& path, bool is_dir) const {
  const std::string& start = top_ ? *top_ : folder_;
  auto rel = below(start, path);
  if (!rel) return ignored(path, is_dir);
  // Each folder between the start and the path, outermost first.
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = rel->find('/', from);
    if (slash == std::string_view::npos) break;
    const std::string parent = (start == "/" ? "" : start) + "/" + std::string(rel->substr(0, slash));
    if (ignored(parent, true)) return true;
    from = slash + 1;
  }
  return ignored(path, is_dir);
}

}  // namespace ignore

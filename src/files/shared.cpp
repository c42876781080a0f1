/*
 * Stores files handed to a project in one area folder beneath it. An upload grows through append
 * in a hidden ".partial" file, and finish then gives it a visible name or drops it when the area
 * already holds the same bytes. share_path reads a file from disk for share_bytes, which sends its
 * bytes through the same append and finish. These steps and remove call folder first, which makes
 * the area and clears out old pieces. Names with a leading dot belong to the area itself, so
 * finish and shared_name pass over them.
 */
#include "files/shared.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/errors/try.h"
#include "platform/sys/error.h"
#include "store/file_io.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace files::shared {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStaleSeconds = 86'400;
// Counted in code points, not in bytes.
constexpr std::size_t kNameLimit = 100;

std::string error_text(int code) { return sys::Error::from_errno(code).text(); }

FilesError cant_write(const fs::path& path, int code) {
  return FilesError::unwritable(store::display(path), error_text(code));
}

// The limit is spelled out in the text, so a change of kMaxBytes has to be repeated here.
FilesError too_large(std::string what) { return FilesError::too_large(std::move(what), "50 MB"); }

// Owns one descriptor and closes it on every way out of a function. Copying is deleted because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// One folder of the area: made when missing, refused when something else
// (a link included) stands there.
std::expected<void, FilesError> ensure_folder(const fs::path& path) {
  // lstat looks at the link itself; stat would follow it and report the folder behind it.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // EEXIST is no failure: someone else may have made the folder since the first lstat, and the
    // second one shows what really stands there.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(cant_write(path, errno));
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(cant_write(path, errno));
  }
  if (S_ISLNK(st.st_mode)) return std::unexpected(FilesError::in_the_way(store::display(path)));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(FilesError::not_a_folder(store::display(path)));
  return {};
}

// write may take only part of the bytes, so the loop goes on with the rest and repeats a call
// broken off by a signal. error is set only when the result is false.
bool write_all(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A count of zero sets no errno and would keep the loop running for ever, so EIO is reported
    // in its place.
    if (n == 0) {
      error = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Clears up as far as it can: a folder or entry that cannot be read is passed over, and the caller
// learns of no failure.
void remove_stale_pieces(const fs::path& area) {
  std::error_code ec;
  fs::directory_iterator it(area, ec);
  if (ec) return;
  const std::time_t now = std::time(nullptr);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = text::lossy_utf8(it->path().filename().native());
    // The shape that piece_path gives: ".ab.partial" qualifies, while a shared file named
    // "ab.partial" stays.
    if (name.size() < 8 || !name.starts_with('.') || !name.ends_with(".partial")) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // Appending bytes renews the modification time, so only a piece left alone for more than a day
    // is removed.
    if (now - st.st_mtim.tv_sec > kStaleSeconds) ::unlink(it->path().c_str());
  }
}

// Unicode code points of the text, a broken sequence as U+FFFD.
std::vector<char32_t> decode(std::string_view bytes) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const text::Decoded d = text::decode(bytes, at);
    out.push_back(d.code_point == text::kInvalid ? char32_t{0xFFFD} : d.code_point);
    at += d.length;
  }
  return out;
}

// Takes the half-open range from..to; an end beyond the text is cut to its length.
std::string encode(const std::vector<char32_t>& cps, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  std::string out;
  for (std::size_t i = from; i < cps.size() && i < to; ++i) text::append_utf8(out, cps[i]);
  return out;
}

// Stem and extension at the last "." (the extension keeps its ".").
std::pair<std::string, std::string> split_extension(const std::string& name) {
  // "a.tar.gz" splits into "a.tar" and ".gz".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// Device names that Windows reserves, in either case: "com1" counts, "COM0" and "COM10" do not.
bool reserved_stem(const std::string& stem) {
  const std::string up = ascii_upper(stem);
  if (up == "CON" || up == "PRN" || up == "AUX" || up == "NUL") return true;
  if (up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '1' && up[3] <= '9') {
    return true;
  }
  return false;
}

// Whether two open files hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
  // A file that cannot be opened or read counts as different, so finish keeps the upload instead
  // of dropping it.
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  if (fa == nullptr) return false;
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  if (fb == nullptr) {
    std::fclose(fa);
    return false;
  }
  std::array<char, 8192> ba{};
  std::array<char, 8192> bb{};
  bool same = false;
  for (;;) {
    // fill returns a short count only at the end of a file, so unequal counts mean unequal lengths
    // and not just a short read.
    auto na = fill(fa, ba);
    auto nb = fill(fb, bb);
    if (!na || !nb || *na != *nb) break;
    // Both files ended together with no difference before; two empty files get here at once.
    if (*na == 0) {
      same = true;
      break;
    }
    if (std::memcmp(ba.data(), bb.data(), *na) != 0) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  return same;
}

// Sets apart the local uploads of one process, also when several threads share at the same time.
std::atomic<std::uint64_t> local_counter{0};

}  // namespace

Result folder(const fs::path& project) {
  std::string text = project.string();
  // With the slash added, "/p" and "/p/" lead to the same area.
  if (!text.ends_with('/')) text.push_back('/');
  const fs::path dot_korvale = text + ".korvale";
  const fs::path area = text + std::string(kArea);
  TRY(ensure_folder(dot_korvale));
  TRY(ensure_folder(area));
  const fs::path ignore_file = area / ".gitignore";
  struct stat st {};
  // An ignore file that already exists is left alone, whatever it contains.
  if (::stat(ignore_file.c_str(), &st) != 0) {
    // Never through a link: a dangling one stays as it is and the area goes on.
    const int fd = ::open(ignore_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EEXIST && errno != ELOOP) return std::unexpected(cant_write(area, errno));
    } else {
      Fd closer(fd);
      int error = 0;
      if (!write_all(fd, kIgnoreText, error)) return std::unexpected(cant_write(area, error));
    }
  }
  remove_stale_pieces(area);
  return area;
}

// Reduces any given name to a plain file name: "dir\re?port.txt" becomes "re_port.txt". The result
// is never empty and never starts with a dot, which keeps it apart from the area's hidden files.
std::string clean_name(std::string_view given) {
  const std::size_t sep = given.find_last_of("/\\");
  if (sep != std::string_view::npos) given = given.substr(sep + 1);
  std::vector<char32_t> cps = decode(text::lossy_utf8(given));
  for (char32_t& c : cps) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
        c == '*') {
      c = '_';
    }
  }
  // Outer white space goes first so that dots behind it are found: " ..x. " becomes "x".
  std::size_t begin = 0;
  std::size_t end = cps.size();
  while (begin < end && text::is_space(cps[begin])) ++begin;
  while (end > begin && text::is_space(cps[end - 1])) --end;
  while (begin < end && cps[begin] == '.') ++begin;
  while (end > begin && (cps[end - 1] == '.' || cps[end - 1] == ' ')) --end;
  // Nothing is left of names such as "..." or "dir/".
  if (begin == end) return "file";
  std::string name = encode(cps, begin, end);
  auto [stem, extension] = split_extension(name);
  // "nul.txt" becomes "nul_.txt".
  if (reserved_stem(stem)) name = stem + "_" + extension;
  const std::vector<char32_t> all = decode(name);
  if (all.size() <= kNameLimit) return name;
  auto [long_stem, long_extension] = split_extension(name);
  if (long_extension.empty()) return encode(all, 0, kNameLimit);
  const std::size_t extension_chars = decode(long_extension).size();
  // The stem gives way to the extension: with ".jpeg" it keeps 95 characters. The comparison comes
  // before the subtraction, which would wrap for an extension longer than the limit, and at least
  // one character of the stem stays.
  const std::size_t keep = extension_chars >= kNameLimit ? 1 : std::max<std::size_t>(1, kNameLimit - extension_chars);
  return encode(decode(long_stem), 0, keep) + long_extension;
}

// Only ASCII letters, digits and "-" pass, so the upload name cannot add a folder or a dot of its
// own: "ab-1" gives ".ab-1.partial".
Result piece_path(const fs::path& area, std::string_view upload) {
  if (upload.empty() || upload.size() > 64) return std::unexpected(FilesError::no_upload_name());
  for (char c : upload) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return std::unexpected(FilesError::no_upload_name());
  }
  return area / ("." + std::string(upload) + ".partial");
}

std::expected<void, FilesError> append(const fs::path& project, std::string_view upload, std::uint64_t offset,
                                       std::string_view bytes) {
  auto area = TRY(folder(project));
  auto piece = TRY(piece_path(area, upload));
  // offset is checked first, so the subtraction cannot wrap; adding the two numbers could
  // overflow.
  if (offset > kMaxBytes || bytes.size() > kMaxBytes - offset) return std::unexpected(too_large("the file"));
  int fd = -1;
  if (offset == 0) {
    // Offset 0 starts over and empties a piece left under the same upload name.
    fd = ::open(piece.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  } else {
    struct stat st {};
    // Chunks must join without a gap or overlap: a piece of 100 bytes accepts offset 100 only, so
    // a chunk sent twice is refused.
    if (::lstat(piece.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != offset) {
      return std::unexpected(FilesError::piece_missing());
    }
    fd = ::open(piece.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(cant_write(area, errno));
  Fd closer(fd);
  int error = 0;
  if (!write_all(fd, bytes, error)) return std::unexpected(cant_write(area, error));
  // Success is reported only after the system has been asked to bring the bytes to disk.
  if (::fsync(fd) != 0) return std::unexpected(cant_write(area, errno));
  return {};
}

// Reads until the buffer is full or the file ends, because fread may return less than asked. A
// result of 0 therefore means the end of the file.
std::expected<std::size_t, int> fill(std::FILE* file, std::span<char, 8192> buffer) {
  std::size_t count = 0;
  while (count < buffer.size()) {
    const std::size_t n = std::fread(buffer.data() + count, 1, buffer.size() - count, file);
    count += n;
    if (n == 0) {
      if (std::ferror(file)) return std::unexpected(errno);
      break;
    }
  }
  return count;
}

Result finish(const fs::path& project, std::string_view upload, std::string_view name) {
  auto area = folder(project);
  if (!area) return std::unexpected(area.error());
  auto piece = piece_path(*area, upload);
  if (!piece) return std::unexpected(piece.error());
  struct stat piece_stat {};
  if (::lstat(piece->c_str(), &piece_stat) != 0 || !S_ISREG(piece_stat.st_mode)) {
    return std::unexpected(FilesError::never_arrived());
  }
  std::error_code ec;
  // The search for an equal file is only a saving: if the area cannot be read, the upload still
  // gets its own name.
  fs::directory_iterator it(*area, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path candidate = it->path();
      // Leaves out .gitignore, this piece and those of other uploads still under way.
      if (candidate.filename().native().starts_with('.')) continue;
      struct stat st {};
      if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      // Equal size is the cheap test that spares reading most candidates.
      if (st.st_size != piece_stat.st_size || candidate == *piece) continue;
      if (same_content(candidate, *piece)) {
        ::unlink(piece->c_str());
        return candidate;
      }
    }
  }
  const std::string cleaned = clean_name(name);
  const auto [stem, extension] = split_extension(cleaned);
  // Tries "a.txt", then "a (2).txt", "a (3).txt" and so on until a name is free.
  for (std::uint64_t counter = 1;; ++counter) {
    const std::string candidate_name = counter == 1 ? cleaned : stem + " (" + std::to_string(counter) + ")" + extension;
    const fs::path candidate = *area / candidate_name;
    struct stat st {};
    // lstat also finds a dangling link, whose name is taken too.
    if (::lstat(candidate.c_str(), &st) == 0) continue;
    // Never over a name another upload took a moment ago.
    if (::renameat2(AT_FDCWD, piece->c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    if (errno == EEXIST) continue;
    // EINVAL is the answer of a file system that does not support the flag; a plain rename is
    // tried there.
    if (errno == EINVAL && ::rename(piece->c_str(), candidate.c_str()) == 0) return candidate;
    // Saved first, because unlink may overwrite errno. The piece is gone after this, so the upload
    // has to start again from offset 0.
    const int error = errno;
    ::unlink(piece->c_str());
    return std::unexpected(cant_write(*area, error));
  }
}

Result share_path(const fs::path& project, const fs::path& source) {
  const fs::path last = source.filename();
  // A path such as "dir/" or ".." has no usable last part, so the whole path is shown instead.
  const std::string display =
      !last.empty() && last != "." && last != ".." ? text::lossy_utf8(last.native()) : store::display(source);
  struct stat st {};
  // stat follows links, so what is measured here is the link's target.
  if (::stat(source.c_str(), &st) != 0) return std::unexpected(FilesError::unreadable(display, error_text(errno)));
  if (S_ISDIR(st.st_mode)) return std::unexpected(FilesError::is_folder(display));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxBytes) return std::unexpected(too_large(display));
  auto bytes = store::read_file(source);
  if (!bytes) return std::unexpected(FilesError::unreadable(display, bytes.error().text()));
  // The outer layer holds a read error, the inner one says whether there was a file; it may have
  // gone since the stat.
  if (!*bytes) return std::unexpected(FilesError::unreadable(display, error_text(ENOENT)));
  return share_bytes(project, display, **bytes);
}

Result share_bytes(const fs::path& project, std::string_view name, std::string_view bytes) {
  // Checked before append, so nothing is made on disk and the message carries the real name
  // instead of "the file".
  if (bytes.size() > kMaxBytes) return std::unexpected(too_large(std::string(name)));
  const std::string upload =
      "local-" + std::to_string(::getpid()) + "-" + std::to_string(local_counter.fetch_add(1) + 1);
  TRY(append(project, upload, 0, bytes));
  return finish(project, upload, name);
}

// Accepts only a direct, visible entry of the area: kArea followed by "/a.txt" gives "a.txt",
// while "/sub/a.txt" and "/.gitignore" give nothing.
std::optional<std::string> shared_name(std::string_view relative) {
  if (!relative.starts_with(kArea)) return std::nullopt;
  relative.remove_prefix(kArea.size());
  // Without a separator here the path only begins like the area, as a sibling folder with a longer
  // name would.
  if (relative.empty() || (relative.front() != '/' && relative.front() != '\\')) return std::nullopt;
  relative.remove_prefix(1);
  if (relative.empty() || relative.find_first_of("/\\") != std::string_view::npos || relative.front() == '.') {
    return std::nullopt;
  }
  return std::string(relative);
}

std::expected<void, FilesError> remove(const fs::path& project, std::string_view relative) {
  auto name = shared_name(relative);
  if (!name) return std::unexpected(FilesError::not_shared(std::string(relative)));
  const fs::path target = TRY(folder(project)) / *name;
  struct stat st {};
  // A file that is already gone counts as removed, so the call can be repeated.
  if (::lstat(target.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return std::unexpected(FilesError::not_a_file(*name));
  if (::unlink(target.c_str()) != 0) return std::unexpected(FilesError::undeletable(*name, error_text(errno)));
  return {};
}

}  // namespace files::shared

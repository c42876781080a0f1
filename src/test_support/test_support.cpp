/*
 * Supplies tests with scoped changes to the process or file system and with facts read from /proc.
 * The scope classes save the old state when constructed and put it back when destroyed, so nested
 * ones for the same setting must end in reverse order. Environment, umask and file size limit
 * belong to the whole process, and other threads see the change too. The /proc readers treat what
 * they cannot open as absent, so a zero or an empty list does not prove that the process exists.
 */
#include "test_support/test_support.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace test_support {

TempDir::TempDir() {
  // mkdtemp overwrites the six X in place, so the pattern must be writable and path_ is set only
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "korvale-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  // The calls below report through this code, because an exception leaving a destructor would end
  // the process.
  std::error_code ec;
  // Give back write access that a test took away, so everything goes.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Done before the iterator steps into the folder, so one without read access opens in time.
    // Links are passed over because chmod would change their target, which may lie outside.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // A file of /proc may vanish while it is read (a thread that ended): the
  // stream then stops with what it had instead of throwing.
  std::ostringstream text;
  // An empty file sets the fail bit on text, not on in, so it comes back as "" rather than as
  // nothing.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::string read_text(const std::filesystem::path& path) { return read_file(path).value_or(""); }

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The listing order is unspecified, hence the sort below. A folder that cannot be opened gives
  // an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller goes on.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void stock_home(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  fs::create_directories(home);
  fs::copy("/etc/skel", home, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied at once, since changing the variable may invalidate getenv's pointer. old_ stays empty
  // for an unset variable, which the destructor must tell apart from one set to "".
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// umask returns the previous mask while setting the new one, so one call does both.
ScopedUmask::ScopedUmask(unsigned mask) : old_(::umask(static_cast<mode_t>(mask))) {}
ScopedUmask::~ScopedUmask() { ::umask(static_cast<mode_t>(old_)); }

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  // Drops the file type but keeps setuid, setgid and sticky: a regular file's 0104755 gives 04755.
  return st.st_mode & 07777;
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  old_soft_ = limit.rlim_cur;
  // Only the soft limit moves, as an unprivileged process could not raise a lowered hard limit
  // again.
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // Past the limit the kernel also sends SIGXFSZ, which would end the process.
  old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = old_soft_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, old_handler_);
}

bool running_as_root() { return ::geteuid() == 0; }

namespace {

size_t entries_in(const std::filesystem::path& folder) {
  size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    ++count;
  }
  return count;
}

}  // namespace

// Listing this process's own descriptors opens one more, which is counted too; it cancels out when
// two such counts are compared.
size_t open_descriptors(pid_t pid) { return entries_in("/proc/" + std::to_string(pid) + "/fd"); }

size_t thread_count(pid_t pid) { return entries_in("/proc/" + std::to_string(pid) + "/task"); }

size_t threads_named(std::string_view prefix) {
  size_t count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // A longer prefix is cut to what the kernel keeps, or it could never match:
    // "connection-worker" is compared as "connection-work".
    if (read_text(task.path() / "comm").starts_with(prefix.substr(0, 15))) ++count;
  }
  return count;
}

std::vector<pid_t> zombie_children(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) Z 7" the last parenthesis is the one after b, so this reads state Z and
    // parent 7.
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    if (rest >> state >> ppid && state == 'Z' && ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

size_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow at once, so "VmRS" does not match the line "VmRSS:".
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      // strtoull skips the blanks before the number and stops at the unit: "VmRSS:   1234 kB"
      // gives 1234.
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

bool sanitized(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    // The mapped runtime library is the sign: libasan with GCC, libclang_rt.asan with Clang.
    if (line.find("libasan") != std::string::npos || line.find("libclang_rt.asan") != std::string::npos) return true;
  }
  return false;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Tested before the clock, so a zero limit still gets one try, and a sleep that runs past the
    // deadline is followed by a last one.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

bool unix_socket_accepts(const std::filesystem::path& path) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The array must also hold the closing NUL, so a path exactly as long as the array is refused
  // rather than cut.
  if (text.size() >= sizeof(where.sun_path)) return false;
  std::memcpy(where.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A Unix stream connect completes once the socket listens, without waiting for the server to
  // call accept.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0;
  ::close(fd);
  return connected;
}

std::vector<pid_t> running_with(const std::string& pair) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat").value_or("");
    const size_t paren = stat.rfind(')');
    // The state letter stands two places after the name's closing parenthesis, as in "4 (sh) S 1".
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    // Shows the environment the process was started with; a later setenv in it is normally not
    // seen here.
    const std::string env = read_file(entry.path() / "environ").value_or("");
    for (size_t at = 0; at < env.size();) {
      // Entries end in NUL, and the min covers a last one without it. Whole entries are compared,
      // so "A=1" matches neither "A=10" nor "BA=1".
      const size_t end = std::min(env.find('\0', at), env.size());
      if (env.compare(at, end - at, pair) == 0) found.push_back(std::stoi(name));
      at = end + 1;
    }
  }
  return found;
}

}  // namespace test_support

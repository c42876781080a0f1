/*
 * Reads what Linux tells about processes: lock holders from /proc/locks, and parents and groups
 * from /proc/<pid>/stat. Live holds a process by descriptor, so its state can be asked and a
 * signal sent without trusting a number that may be reused. The text parsers are apart from the
 * file reading and skip or refuse malformed input, so they can be tested on plain strings.
 */
#include "host_client/service_os.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fmt/format.h>

#include "platform/sys/pidfd.h"
#include "platform/text/fields.h"
#include "store/file_io.h"

namespace host_client::service::platform::os {

namespace {

// The whole text has to be the number: empty text, "12x" and values too large for T give nothing.
template <typename T>
std::optional<T> number(std::string_view text, int base = 10) {
  T value{};
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<Live, sys::Error> Live::open(std::int64_t pid) {
  const auto missing = [pid] { return sys::Error::with_detail(ESRCH, fmt::format("process {} can't be found", pid)); };
  // Checked before the cast to pid_t, which is 32 bits wide, so a larger id can't be cut down to
  // that of another process.
  if (pid < 1 || pid > INT32_MAX) return std::unexpected(missing());
  auto fd = sys::pidfd_open(static_cast<pid_t>(pid));
  if (!fd) {
    if (fd.error().code() == ENOSYS) {
      return std::unexpected(sys::Error::with_detail(
          ENOSYS, fmt::format("this kernel has no pidfds (ENOSYS), so process {} can't be held", pid)));
    }
    return std::unexpected(missing());
  }
  return Live(std::move(*fd), static_cast<std::uint32_t>(pid));
}

// A process descriptor becomes readable when its process exits. With a zero timeout, 0 ready
// descriptors therefore means still running, and the call never blocks.
bool Live::alive() const {
  pollfd p{fd_.get(), POLLIN, 0};
  const timespec zero{};
  for (;;) {
    const int n = ::ppoll(&p, 1, &zero, nullptr);
    // An interrupted call says nothing about the process, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

bool Live::signal(int sig) const { return sys::pidfd_send_signal(fd_.get(), sig).has_value(); }

bool Live::leads_group() const {
  const auto id = static_cast<pid_t>(pid_);
  // getpgid gives -1 for a process that is gone, which can't equal a positive id.
  return id > 0 && ::getpgid(id) == id;
}

bool Live::signal_group(int sig) const {
  // A negative id in kill names a group by number and not by descriptor, so the leader is checked
  // right before.
  if (!alive()) return false;
  return ::kill(-static_cast<pid_t>(pid_), sig) == 0;
}

std::vector<std::uint32_t> lock_holders_in(std::string_view proc_locks, unsigned major, unsigned minor,
                                           std::uint64_t inode) {
  std::vector<std::uint32_t> holders;
  while (!proc_locks.empty()) {
    const size_t end = proc_locks.find('\n');
    const std::string_view line = proc_locks.substr(0, end);
    proc_locks = end == std::string_view::npos ? std::string_view() : proc_locks.substr(end + 1);
    const auto f = ::text::blank_separated(line);
    // Split at blanks, "1: FLOCK ADVISORY WRITE 100 fe:00:4242 0 EOF" has the process in field 4
    // and the file in field 5.
    if (f.size() < 6 || f[1] == "->") continue;
    // "MAJ:MIN:INODE", the device numbers in hexadecimal.
    const std::string_view file = f[5];
    const size_t first = file.find(':');
    const size_t last = file.rfind(':');
    if (first == std::string_view::npos || first == last) continue;
    const auto dev_major = number<unsigned>(file.substr(0, first), 16);
    const auto dev_minor = number<unsigned>(file.substr(first + 1, last - first - 1), 16);
    // Unlike the device numbers, the inode is decimal: "fe:00:4242" is major 254, minor 0, inode
    // 4242.
    const auto ino = number<std::uint64_t>(file.substr(last + 1));
    if (!dev_major || !dev_minor || !ino || *dev_major != major || *dev_minor != minor || *ino != inode) continue;
    const auto pid = number<std::uint32_t>(f[4]);
    // A lock without an owning process is listed with -1, which isn't an unsigned number, so it is
    // skipped.
    if (!pid) continue;
    if (std::find(holders.begin(), holders.end(), *pid) == holders.end()) holders.push_back(*pid);
  }
  return holders;
}

std::vector<std::uint32_t> lock_holders(const std::filesystem::path& lock_file) {
  struct stat st {};
  // An empty list can mean no file, no readable /proc/locks or no holder; run asks the lock again
  // to tell more.
  if (::stat(lock_file.c_str(), &st) != 0) return {};
  auto text = store::read_file("/proc/locks");
  if (!text || !*text) return {};
  return lock_holders_in(**text, ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
}

std::optional<StatFields> parse_stat(std::string_view stat) {
  // The command name may itself contain ")", so the last one ends it. After it come state, parent
  // and group: "S 45 123" gives parent 45, group 123.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  const auto f = ::text::blank_separated(stat.substr(close + 1));
  if (f.size() < 3) return std::nullopt;
  const auto parent = number<std::int64_t>(f[1]);
  const auto group = number<std::int64_t>(f[2]);
  if (!parent || !group) return std::nullopt;
  return StatFields{*parent, *group};
}

std::vector<Live> terminal_leaders(std::uint32_t service_pid) {
  std::vector<Live> leaders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    // Entries of /proc that aren't plain numbers are not processes.
    const auto pid = number<std::uint32_t>(entry.path().filename().native());
    if (!pid) continue;
    auto text = store::read_file(entry.path() / "stat");
    // The process may have exited since the folder was listed.
    if (!text || !*text) continue;
    auto stat = parse_stat(**text);
    if (!stat || stat->parent != service_pid || stat->group != *pid) continue;
    if (auto live = Live::open(*pid)) leaders.push_back(std::move(*live));
  }
  return leaders;
}

}  // namespace host_client::service::platform::os

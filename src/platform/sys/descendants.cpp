/*
 * Chooses how a child and what it started can be ended together: a cgroup, a PID namespace or,
 * failing both, a process group. make() tries them in that order, and the first two count only
 * after a trial command has run that way in this process. The result then sets up a Command
 * through prepare() before the spawn and kills through end_all(). A cgroup folder belongs to one
 * object, which removes it on destruction or when it is assigned over.
 */
#include "platform/sys/descendants.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/sys/spawn.h"

namespace sys {

namespace {

namespace fs = std::filesystem;

// Keeps folder names distinct within the process, as the process id does between processes; probes
// use up numbers too.
std::atomic<unsigned> next_cgroup{0};

// A file that cannot be opened gives an empty string, which callers treat as having no lines.
std::string read_all(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool write_text(const fs::path& file, std::string_view text) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // Written in one call, and a short write counts as failure, since a control file takes each
  // write as a whole request.
  return ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<pid_t> members(const fs::path& cgroup) {
  std::vector<pid_t> out;
  std::istringstream lines(read_all(cgroup / "cgroup.procs"));
  for (std::string line; std::getline(lines, line);) {
    pid_t pid = 0;
    // Zero must not get through: kill(0, ...) would signal this process's own group.
    if (std::from_chars(line.data(), line.data() + line.size(), pid).ec == std::errc() && pid > 0) {
      out.push_back(pid);
    }
  }
  return out;
}

void pause_briefly() {
  // 10,000,000 nanoseconds, so 10 ms.
  const timespec span{0, 10'000'000};
  ::nanosleep(&span, nullptr);
}

// A program run the way `way` runs commands, to learn whether it works here.
bool runs_with(const Descendants& way) {
  Command probe;
  probe.program = "/bin/sh";
  probe.args = {"-c", "exit 0"};
  probe.stdout_mode = OutputMode::Null;
  probe.stderr_mode = OutputMode::Null;
  way.prepare(probe);
  auto started = spawn_process(probe);
  if (!started) return false;
  int status = 0;
  while (::waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::optional<fs::path> own_cgroup() {
  std::string path;
  {
    std::istringstream lines(read_all("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
      // The cgroup v2 entry: "0::/a/b" gives "/a/b". Without such a line the path stays empty and
      // there is no answer.
      if (line.starts_with("0::")) path = line.substr(3);
    }
  }
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::istringstream lines(read_all("/proc/self/mountinfo"));
  for (std::string line; std::getline(lines, line);) {
    // The number of optional fields before the dash varies, so the file system type is found from
    // the dash and the other fields are read from the left.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || !line.substr(dash + 3).starts_with("cgroup2 ")) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, device, root, mount_point;
    if (!(fields >> id >> parent >> device >> root >> mount_point)) continue;
    // A mount of part of the tree serves the cgroups inside that part.
    std::string inside = path;
    if (root != "/") {
      // The root must match whole path components: "/a" covers "/a" and "/a/b", but not "/ab".
      if (!path.starts_with(root) || (path.size() > root.size() && path[root.size()] != '/')) continue;
      inside = path.substr(root.size());
    }
    // relative_path() drops the leading slash; joining an absolute path would replace the mount
    // point instead of extending it.
    fs::path folder = fs::path(mount_point) / fs::path(inside).relative_path();
    std::error_code ec;
    if (fs::is_regular_file(folder / "cgroup.procs", ec)) return folder.lexically_normal();
  }
  return std::nullopt;
}

std::string_view way_name(Descendants::Way way) {
  switch (way) {
    case Descendants::Way::Cgroup:
      return "cgroup";
    case Descendants::Way::PidNamespace:
      return "PID namespace";
    case Descendants::Way::ProcessGroup:
      break;
  }
  return "process group";
}

// Whether a way works is asked once per process.
template <Descendants::Way W>
bool Descendants::works_here() {
  // Each W has its own flag and result. The probe is local to the lambda, so its cgroup folder is
  // released before the answer is used.
  static std::once_flag once;
  static bool works = false;
  std::call_once(once, [] {
    auto probe = candidate(W);
    works = probe && runs_with(*probe);
  });
  return works;
}

std::optional<Descendants> Descendants::make_with(Way way) {
  switch (way) {
    case Way::Cgroup:
      // A fresh candidate, because the probe's is gone; it can still fail and give nothing.
      return works_here<Way::Cgroup>() ? candidate(way) : std::nullopt;
    case Way::PidNamespace:
      return works_here<Way::PidNamespace>() ? candidate(way) : std::nullopt;
    case Way::ProcessGroup:
      break;
  }
  return candidate(way);
}

std::optional<Descendants> Descendants::candidate(Way way) {
  Descendants made;
  made.way_ = way;
  switch (way) {
    case Way::Cgroup: {
      auto own = own_cgroup();
      if (!own || ::access(own->c_str(), W_OK) != 0) return std::nullopt;
      const fs::path folder =
          *own / ("korvale-" + std::to_string(::getpid()) + "-" + std::to_string(next_cgroup.fetch_add(1)));
      if (::mkdir(folder.c_str(), 0755) != 0) return std::nullopt;
      // Set before procs_ is opened, so that the destructor removes the folder if the open fails.
      made.cgroup_ = folder;
      made.parent_ = *own;
      made.procs_ = Fd(::open((folder / "cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC));
      if (!made.procs_.valid()) return std::nullopt;  // the folder goes with `made`
      break;
    }
    case Way::PidNamespace:
      // A cheap first check; the trial run decides whether root may really create the namespace
      // here.
      if (::geteuid() != 0) return std::nullopt;
      break;
    case Way::ProcessGroup:
      break;
  }
  return made;
}

Descendants Descendants::make() {
  for (const Way way : {Way::Cgroup, Way::PidNamespace}) {
    if (auto made = make_with(way)) return std::move(*made);
  }
  // The process group branch has no way to fail, so the optional holds a value.
  return std::move(*candidate(Way::ProcessGroup));
}

// The exchanges leave the other object's paths surely empty, which a plain move does not promise,
// so its destructor will not remove the folder now owned here.
Descendants::Descendants(Descendants&& other) noexcept
    : way_(other.way_),
      cgroup_(std::exchange(other.cgroup_, {})),
      parent_(std::exchange(other.parent_, {})),
      procs_(std::move(other.procs_)) {}

Descendants& Descendants::operator=(Descendants&& other) noexcept {
  if (this != &other) {
    // Comes first, since the old folder's path is overwritten below and could no longer be
    // removed.
    release_cgroup();
    way_ = other.way_;
    cgroup_ = std::exchange(other.cgroup_, {});
    parent_ = std::exchange(other.parent_, {});
    procs_ = std::move(other.procs_);
  }
  return *this;
}

Descendants::~Descendants() { release_cgroup(); }

void Descendants::prepare(Command& command) const {
  // Set for all ways; it makes the child's pid its group id too, which the killpg in end_all()
  // depends on.
  command.group = ProcessGroup::NewGroup;
  // Lent, not handed over: this object must live until the child has been spawned.
  if (way_ == Way::Cgroup) command.cgroup_procs_fd = procs_.get();
  if (way_ == Way::PidNamespace) command.own_pid_namespace = true;
}

void Descendants::end_all(pid_t pid) const {
  switch (way_) {
    case Way::Cgroup:
      // Kernels before 5.14 have no cgroup.kill: each member then, until
      // none is left (one may fork while the list is read).
      if (!write_text(cgroup_ / "cgroup.kill", "1")) {
        // At most 100 rounds of 10 ms, so about a second of pauses before it goes on regardless.
        for (int round = 0; round < 100; ++round) {
          const auto left = members(cgroup_);
          if (left.empty()) break;
          for (pid_t member : left) ::kill(member, SIGKILL);
          pause_briefly();
        }
      }
      break;
    // Nothing extra to do: killing the child itself, below, takes the whole namespace with it.
    case Way::PidNamespace:
      break;
    case Way::ProcessGroup:
      ::killpg(pid, SIGKILL);
      break;
  }
  ::kill(pid, SIGKILL);
}

void Descendants::release_cgroup() {
  if (cgroup_.empty()) return;
  procs_.reset();
  // What runs on (or is still dying) goes back where this process lives,
  // so that the empty folder can go.
  for (int round = 0; round < 200; ++round) {
    // rmdir fails while the cgroup has members, so it is tried again after moving them. ENOENT
    // means the folder is already gone. After 200 rounds, about two seconds, the folder is left
    // behind.
    if (::rmdir(cgroup_.c_str()) == 0 || errno == ENOENT) break;
    // One write for each process, as cgroup.procs takes a single pid at a time.
    for (pid_t member : members(cgroup_)) (void)write_text(parent_ / "cgroup.procs", std::to_string(member));
    pause_briefly();
  }
  cgroup_.clear();
}

}  // namespace sys

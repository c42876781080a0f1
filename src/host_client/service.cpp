/*
 * Finds the process that serves a data folder, checks that it is this installation's service for
 * that folder and, when asked, ends it by signals. The work is in run: the lock in the run folder
 * tells whether anything runs, the endpoint file or the lock's holder gives the process id, and
 * the process is then held by descriptor while its executable, arguments and open files are
 * checked. probe_service and end_service call run and narrow its outcome. Refusals travel as
 * EndError, which gives a sentence for people and a fixed word for the answer line.
 */
#include "host_client/service.h"

#include <signal.h>

#include <algorithm>

#include <fmt/format.h>

#include <thread>

#include "host_client/endpoint.h"
#include "host_client/service_os.h"
#include "platform/text/utf8.h"
#include "store/file_io.h"
#include "store/lock.h"
#include "store/path_text.h"
#include "store/paths.h"

namespace host_client::service {

namespace os = platform::os;
using namespace std::chrono_literals;

// ---- errors

EndError EndError::changed(std::optional<std::uint32_t> now) {
  EndError e(Kind::Changed);
  e.pid_ = now;
  return e;
}

// The executable is absent when its /proc link couldn't be read, so even the name is unknown.
EndError EndError::not_the_service(std::uint32_t pid, std::optional<std::filesystem::path> exe) {
  EndError e(Kind::NotTheService);
  e.pid_ = pid;
  e.exe_ = std::move(exe);
  return e;
}

EndError EndError::other_data_folder(std::uint32_t pid, std::filesystem::path exe) {
  EndError e(Kind::OtherDataFolder);
  e.pid_ = pid;
  e.exe_ = std::move(exe);
  return e;
}

EndError EndError::other_install(std::uint32_t pid, std::filesystem::path exe) {
  EndError e(Kind::OtherInstall);
  e.pid_ = pid;
  e.exe_ = std::move(exe);
  return e;
}

EndError EndError::still_running(std::uint32_t pid) {
  EndError e(Kind::StillRunning);
  e.pid_ = pid;
  return e;
}

EndError EndError::unchecked(std::string why) {
  EndError e(Kind::Unchecked);
  e.why_ = std::move(why);
  return e;
}

std::string EndError::text() const {
  // The kinds that print this number are made by functions that set it; Changed looks at pid_
  // itself, because there an empty id has a wording of its own.
  const std::uint32_t pid = pid_.value_or(0);
  switch (kind_) {
    case Kind::Changed:
      return fmt::format("the terminal service changed meanwhile (now {})",
                         pid_ ? fmt::format("process {}", *pid_) : std::string("another process"));
    case Kind::NotFound:
      return "the terminal service's process can't be found";
    case Kind::NotTheService:
      return fmt::format("process {} isn't Korvale's terminal service", pid);
    case Kind::OtherDataFolder:
      return fmt::format("process {} isn't the terminal service for this data folder", pid);
    case Kind::OtherInstall:
      return fmt::format("process {} belongs to another Korvale", pid);
    case Kind::StillRunning:
      return fmt::format("process {} is still running", pid);
    case Kind::Unchecked:
      return "the terminal service's process couldn't be checked: " + why_;
  }
  return {};
}

// These words are part of the answer line ("refused not-korvaled", "refused facts"), so a changed
// word would no longer match its reader. NotFound and Unchecked have words unlike their names:
// "unknown" and "facts".
std::string_view EndError::word() const {
  switch (kind_) {
    case Kind::Changed:
      return "changed";
    case Kind::NotFound:
      return "unknown";
    case Kind::NotTheService:
      return "not-korvaled";
    case Kind::OtherDataFolder:
      return "other-folder";
    case Kind::OtherInstall:
      return "other-install";
    case Kind::StillRunning:
      return "still-running";
    case Kind::Unchecked:
      return "facts";
  }
  return {};
}

// ---- paths

Install Install::local(const std::filesystem::path& program) {
  // Links are resolved first, so a program started through a symlink yields the folder it really
  // lies in. A path that can't be resolved is used as given.
  std::error_code error;
  auto resolved = std::filesystem::canonical(program, error);
  if (error) resolved = program;
  Install install;
  const auto folder = resolved.parent_path();
  install.bin_dirs.push_back(folder);
  const auto parent = folder.parent_path();
  // For /opt/korvale/appimage/1.2.3/korvale-desktop the folder is .../1.2.3 and the root
  // /opt/korvale/appimage. The root lets run accept a service started from another version's
  // folder.
  if (parent.filename() == "appimage" && parent.parent_path().filename() == "korvale") {
    install.appimage_roots.push_back(parent);
  }
  return install;
}

// A path that doesn't exist can't be made canonical, so only its trailing separators go:
// "/no/such/folder//" becomes "/no/such/folder". The size test in the loop keeps "/" from becoming
// empty.
std::string normal(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  std::string text = store::display(error ? path : resolved);
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return normal(a) == normal(b); }

std::optional<std::filesystem::path> default_root(const store::DataFolderEnvironment& environment) {
  auto folder = store::default_dir(environment);
  if (!folder) return std::nullopt;
  auto redirect = store::read_location(*folder);
  if (!redirect) return std::nullopt;
  // A redirect that can't be read has already returned nothing above; an absent one means the
  // default folder itself.
  return redirect->value_or(*folder);
}

// ---- the lock

std::expected<bool, EndError> lock_held(const std::filesystem::path& run_dir) {
  const auto file = run_dir / endpoint::kLockFile;
  std::error_code error;
  // Asked before acquire, so that a folder without a lock file is answered without touching the
  // lock.
  if (!std::filesystem::exists(file, error)) return false;
  auto lock = store::WorkspaceLock::acquire(file);
  if (lock) return false;
  // Only Held means that a service runs. Other failures stay errors, since calling them free would
  // report NotRunning for a service that merely couldn't be checked.
  if (lock.error().kind == store::LockError::Kind::Held) return true;
  return std::unexpected(EndError::unchecked("the lock couldn't be checked: " + lock.error().text()));
}

bool wait_lock_free(const std::filesystem::path& run_dir, unsigned seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The lock is tried before the deadline is looked at, so even 0 seconds gives one attempt. Any
    // failure to take it counts as not free yet.
    if (store::WorkspaceLock::acquire(run_dir / endpoint::kLockFile)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // The pause is cut to the time left: with 40 ms to go it sleeps 40 ms, not 150, and then tries
    // once more.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(150ms, deadline - now));
  }
}

namespace {

// The text is a run of NUL-ended pieces: "korvaled", "--state-dir", "/d" gives {"--state-dir",
// "/d"}. An empty answer makes run judge the folder by the lock alone.
std::vector<std::string> arguments_of(std::uint32_t pid) {
  auto bytes = store::read_file(fmt::format("/proc/{}/cmdline", pid));
  if (!bytes || !*bytes || (*bytes)->empty()) return {};
  std::vector<std::string> args;
  std::string_view rest = **bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    args.push_back(text::lossy_utf8(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A last empty piece (the final NUL), then the program name.
  if (!args.empty() && args.back().empty() && (**bytes).back() == '\0') args.pop_back();
  if (!args.empty()) args.erase(args.begin());
  return args;
}

// Holds the lock of the run folder: among /proc/locks' holders, and one of
// its open files is the lock file.
bool holds_lock(std::uint32_t pid, const std::filesystem::path& lock_file) {
  const auto holders = os::lock_holders(lock_file);
  if (std::find(holders.begin(), holders.end(), pid) == holders.end()) return false;
  std::error_code error;
  // The links under /proc/<pid>/fd show resolved paths, so the lock file's path must be resolved
  // as well before the two are compared.
  const auto canonical = std::filesystem::canonical(lock_file, error);
  if (error) return false;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    std::error_code link_error;
    const auto target = std::filesystem::read_symlink(entry.path(), link_error);
    // A descriptor may be closed between the listing and this read; that says nothing about the
    // others.
    if (link_error) continue;
    if (target == canonical || target.lexically_normal() == canonical.lexically_normal()) return true;
  }
  return false;
}

// Expects a service that run has already checked. It asks with SIGTERM, forces after 3 seconds,
// then hangs up the terminals and forces those after 2 more. It reports nothing; run learns the
// result from the lock.
void end_sequence(const os::Live& service, const std::filesystem::path& run_dir) {
  // Collected first: once the service dies its children get another parent.
  auto leaders = os::terminal_leaders(service.pid());
  // The whole group when the service leads one (it starts a session of
  // its own), else the process alone through its descriptor.
  const bool group = service.leads_group();
  if (service.alive()) {
    if (group) {
      service.signal_group(SIGTERM);
    } else {
      service.signal(SIGTERM);
    }
  }
  if (!wait_lock_free(run_dir, 3) && service.alive()) {
    // Up to 3 seconds have passed, so group leadership is asked again before a signal goes to a
    // whole group.
    if (group && service.leads_group()) {
      service.signal_group(SIGKILL);
    } else {
      service.signal(SIGKILL);
    }
  }
  bool any = false;
  // The terminals lead groups of their own, so a signal to the service's group doesn't reach them.
  // SIGHUP tells them what a closed terminal would.
  for (const auto& leader : leaders) {
    if (leader.alive() && leader.leads_group()) {
      any = true;
      leader.signal_group(SIGHUP);
    }
  }
  // Without a terminal that was signalled the 2 second pause has no use.
  if (!any) return;
  std::this_thread::sleep_for(2s);
  for (const auto& leader : leaders) {
    if (leader.alive() && leader.leads_group()) leader.signal_group(SIGKILL);
  }
}

}  // namespace

std::expected<Outcome, EndError> run(const std::filesystem::path& data_dir, const Install& install,
                                     const std::optional<std::filesystem::path>& default_data_dir, bool end,
                                     std::uint32_t pid) {
  // The order matters from here on: lock, process id, descriptor, then the checks, and signals
  // only after all of them pass. With `end` false, `pid` is not looked at.
  const auto run_dir = data_dir / endpoint::kRunFolder;
  const auto lock_file = run_dir / endpoint::kLockFile;
  auto held = lock_held(run_dir);
  if (!held) return std::unexpected(std::move(held.error()));
  if (!*held) return NotRunning{};

  // Which process: the endpoint file's, else the lock's only holder.
  std::uint32_t found = 0;
  std::optional<std::string> version;
  if (auto info = endpoint::RuntimeFiles{run_dir}.read_endpoint()) {
    found = info->pid;
    version = info->version;
  } else {
    const auto holders = os::lock_holders(lock_file);
    // With several holders nothing tells which one is the service.
    if (holders.size() > 1) return std::unexpected(EndError::not_found());
    if (holders.empty()) {
      // Either the lock was given up since the first look, which is NotRunning, or it is held by a
      // process that the list doesn't show, which is NotFound.
      auto again = lock_held(run_dir);
      if (!again) return std::unexpected(std::move(again.error()));
      if (*again) return std::unexpected(EndError::not_found());
      return NotRunning{};
    }
    found = holders.front();
  }
  // Compared before anything is opened or signalled, so a caller that was shown process 12 can't
  // end a service that now runs as 13.
  if (end && found != pid) return std::unexpected(EndError::changed(found));

  // Opened before /proc is read: signals sent through the descriptor can't reach a later process
  // with the same id.
  auto live = os::Live::open(found);
  if (!live) {
    auto again = lock_held(run_dir);
    if (!again) return std::unexpected(std::move(again.error()));
    if (!*again) return NotRunning{};
    return std::unexpected(EndError::unchecked(live.error().message()));
  }

  std::error_code error;
  auto exe_text = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", found), error).native();
  if (error) return std::unexpected(EndError::not_the_service(found, std::nullopt));
  // The executable was replaced on disk (an update) since it started.
  constexpr std::string_view kDeleted = " (deleted)";
  // "/usr/bin/korvaled (deleted)" becomes "/usr/bin/korvaled"; otherwise the name check below
  // would refuse a service that was updated while running.
  if (exe_text.ends_with(kDeleted)) exe_text.resize(exe_text.size() - kDeleted.size());
  const std::filesystem::path exe(exe_text);

  const auto args = arguments_of(found);
  const bool holder = holds_lock(found, lock_file);

  const std::string name = store::display(exe.filename());
  // Names with a version count only where the caller allows them; Install::local leaves that off.
  if (name != "korvaled" && !(install.server_names && name.starts_with("korvale-server-"))) {
    return std::unexpected(EndError::not_the_service(found, exe));
  }

  // Holding the lock is needed in each branch, because an endpoint file can name a process that
  // has nothing to do with this folder.
  bool folder_ok = holder;
  if (!args.empty()) {
    auto flag = std::find(args.begin(), args.end(), "--state-dir");
    if (flag != args.end() && flag + 1 != args.end()) {
      folder_ok = holder && same_path(*(flag + 1), data_dir);
    } else {
      // A service that names no folder is taken to serve the default one, so an unknown default
      // leads to refusal.
      folder_ok = holder && default_data_dir && std::filesystem::exists(*default_data_dir, error) &&
                  same_path(*default_data_dir, data_dir);
    }
  }
  if (!folder_ok) return std::unexpected(EndError::other_data_folder(found, exe));

  const auto folder = exe.parent_path();
  bool ours = false;
  for (const auto& dir : install.bin_dirs) ours = ours || same_path(folder, dir);
  // Compares the folder above the version folder, so a service from 1.2.2 passes for a program in
  // 1.2.3 under the same root.
  for (const auto& root : install.appimage_roots) ours = ours || same_path(folder.parent_path(), root);
  if (!ours) return std::unexpected(EndError::other_install(found, exe));

  if (!end) return Running{exe, version, found};
  end_sequence(*live, run_dir);
  // The freed lock, not the signals sent, decides that the service ended. The waits add up to
  // about 15 seconds: 3, 2 and 10.
  if (wait_lock_free(run_dir, 10)) return EndedService{};
  return std::unexpected(EndError::still_running(found));
}

std::expected<Probe, EndError> probe_service(const std::filesystem::path& data_dir, const Install& install,
                                             const std::optional<std::filesystem::path>& default_data_dir) {
  auto outcome = run(data_dir, install, default_data_dir, false, 0);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // With `end` false run gives no EndedService, so what isn't Running is NotRunning.
  if (auto* running = std::get_if<Running>(&*outcome)) return std::move(*running);
  return NotRunning{};
}

std::expected<Ended, EndError> end_service(const std::filesystem::path& data_dir, std::uint32_t pid,
                                           const Install& install,
                                           const std::optional<std::filesystem::path>& default_data_dir) {
  auto outcome = run(data_dir, install, default_data_dir, true, pid);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return std::holds_alternative<EndedService>(*outcome) ? Ended::Ended : Ended::NotRunning;
}

}  // namespace host_client::service

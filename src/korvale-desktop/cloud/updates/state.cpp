/*
 * Holds what the update check, the download and install jobs and the views share, and owns the
 * threads that work on it. Results are stored first and the views woken after, so a redraw reads
 * the new value. An install path is given only while no refusal stands, whether from this session
 * or from a marker on disk. Destruction ends the check thread and then the jobs, while the members
 * they use still exist.
 */
#include "korvale-desktop/cloud/updates/state.h"

#include <fstream>
#include <sstream>

#include "build_info/build_info.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::updates {
namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

Updates::Updates(std::optional<std::string> launched_as, std::optional<std::string> appimage_env,
                 std::optional<std::string> channel, std::function<entitlement::Effective()> policy)
    : appimage_(std::move(launched_as), std::move(appimage_env)),
      channel_(channel && !channel->empty() ? std::move(*channel) : std::string("stable")),
      policy_(std::move(policy)) {}

Updates::~Updates() {
  std::optional<WakeChannel> wake;
  {
    std::lock_guard lock(thread_mutex_);
    // Copied so that the lock is free again before the close and the join. It is empty when no
    // thread was started.
    wake = thread_wake_;
  }
  if (wake) (*wake)->close();
  if (thread_.joinable()) thread_.join();
  jobs_.stop();
  jobs_.join();
}

bool Updates::run_job(std::string name, std::move_only_function<void()> body) {
  return jobs_.spawn(std::move(name), std::move(body)).has_value();
}

bool Updates::start_thread(WakeChannel wake, std::function<void(const WakeChannel&)> body) {
  std::lock_guard lock(thread_mutex_);
  // Only one check thread per object: it stays joinable until the destructor joins it, so a second
  // call returns false.
  if (thread_.joinable()) return false;
  try {
    // The lambda takes its own copy of wake, which leaves the original free to be moved into
    // thread_wake_ below.
    thread_ = sys::spawn_thread("update-check", [wake, body = std::move(body)] { body(wake); });
  } catch (const std::system_error&) {
    return false;
  }
  thread_wake_ = std::move(wake);
  return true;
}

std::string Updates::checked_text(const std::optional<CheckResult>& result) {
  // Checking carries no outcome and std::get would throw on it, so it is answered here along with
  // no result at all.
  if (!result || std::holds_alternative<Checking>(*result)) return std::string(updater::kChecking);
  return updater::outcome_text(std::get<updater::Checked>(*result), build_info::version(), install_path().has_value());
}

void Updates::set_fetch(Fetch state) {
  fetch_.set(std::move(state));
  wake_views();
}

void Updates::wake_views() const {
  // Without a registered callback this does nothing, so state can change before any view exists.
  if (auto wake = views_wake_.get()) wake();
}

std::optional<std::string> version_of(const Fetch& state) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        // Idle is split off at compile time; the other states are all read through their version
        // member.
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, fetch::Idle>) {
          return std::nullopt;
        } else {
          return s.version;
        }
      },
      state);
}

void Updates::set_state(const std::filesystem::path& root, bool set_outside) {
  {
    std::lock_guard lock(state_mutex_);
    // The first root stays; later calls do not move the data folder.
    if (!state_) state_ = root;
  }
  state_set_outside_ = set_outside;
  // The refusal holds only for the version that met it: a marker of "1.2.0" has no effect once
  // 1.3.0 runs. Trimming removes the newline set_refused writes.
  if (auto marker = read_text(root / kRefusedMarker); marker && text::trim(*marker) == build_info::version()) {
    refused_ = true;
  }
}

std::optional<std::filesystem::path> Updates::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void Updates::set_refused(const std::filesystem::path& root, std::string_view version) {
  refused_ = true;
  // Best effort: without the marker the next start only tries once more.
  (void)sys::write_private(root / kRefusedMarker, std::string(version) + "\n");
}

std::optional<std::filesystem::path> Updates::install_path() {
  // Asked on each call, ahead of the remembered path, so a refusal in this session counts at once.
  if (refused()) return std::nullopt;
  return appimage_.installed();
}

}  // namespace korvale_desktop::cloud::updates

/*
 * Carries an offered release from download to installed file. start_fetch and hand_over run on the
 * caller's side: they test the fetch state, move it on and start a job, whose body is download or
 * install_appimage. The state goes from Downloading to Ready, then through Installing to
 * Installed, with Failed possible on the way; a failed fetch may be started again. The install
 * also leaves a result file for the next start to report.
 */
#include "korvale-desktop/cloud/updates/fetch.h"

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "installer/download.h"
#include "installer/replace.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread_set.h"

namespace korvale_desktop::cloud::updates {
namespace {

constexpr std::string_view kLog = "updates";

// after_start reads this at the next start: a null error means success. A failed write is ignored,
// since the install itself is already decided.
void write_result(const std::filesystem::path& root, const std::string& version, const std::optional<std::string>& error,
                  bool refused) {
  json::Tree record = json::Tree::object();
  record["version"] = version;
  record["error"] = error ? json::Tree(*error) : json::Tree(nullptr);
  record["refused"] = refused;
  (void)sys::write_private(root / kResultFile, record.dump());
}

// A failure as the sidebar shows it, and in the log whole: the sidebar has
// little room.
fetch::Failed failed(const std::string& version, std::string error) {
  diag::warn(kLog, "update failed", {{"version", version}, {"error", error}});
  return fetch::Failed{version, std::move(error)};
}

}  // namespace

// The version becomes part of a file name, so the allowed characters leave out slashes, spaces and
// control characters.
bool usable_version(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  for (char c : version) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Fetch download(Updates& updates, const std::string& version, const updater::Artifact& artifact,
               const std::filesystem::path& folder) {
  // No percentage can equal 101, so the first progress report always gets through, even at 0.
  std::uint64_t last = 101;
  auto file = installer::download(
      {.url = artifact.url,
       .sha256 = artifact.sha256,
       .size = artifact.size,
       .folder = folder,
       .name = fmt::format("Korvale-{}.AppImage", version),
       .user_agent = fmt::format("korvale/{}", build_info::version()),
       .stop_fd = updates.jobs_stop_fd()},
      [&](std::uint64_t done, std::uint64_t total) {
        // Only whole percents reach the views: a redraw per packet is waste.
        const std::uint64_t t = total == 0 ? 1 : total;
        // With 50 of 200 bytes done this gives 25; t stands in for a total of 0 to avoid dividing
        // by it.
        const std::uint64_t percent = done * 100 / t;
        // The last report passes even when its percentage was already shown, so the views see the
        // full size.
        if (percent == last && done != total) return;
        last = percent;
        updates.set_fetch(fetch::Downloading{version, done, total});
      });
  if (!file) return failed(version, file.error().text());
  return fetch::Ready{version, *file, artifact.sha256};
}

void start_fetch(Updates& updates, const std::string& version, const updater::Artifact& artifact) {
  const auto root = updates.state();
  if (!root) return;
  const Fetch now = updates.fetch_state();
  // Idle, Failed and Ready go on from here; a Ready of this same version is turned away just
  // below, while one of another version is fetched over.
  if (std::holds_alternative<fetch::Downloading>(now) || std::holds_alternative<fetch::Installing>(now) ||
      std::holds_alternative<fetch::Installed>(now)) {
    return;
  }
  if (const auto* ready = std::get_if<fetch::Ready>(&now); ready && ready->version == version) return;
  if (!usable_version(version)) {
    updates.set_fetch(failed(version, "the release names a version this app does not take"));
    return;
  }
  // Set before the job starts: a later call then sees a download under way, and this cannot
  // overwrite what the thread reports.
  updates.set_fetch(fetch::Downloading{version, 0, artifact.size});
  const auto folder = *root / "updates";
  // The strings are copied because the caller's references may end before the job does. The plain
  // pointer holds because the Updates destructor joins its jobs.
  if (!updates.run_job("update-download", [held = &updates, version, artifact, folder] {
        held->set_fetch(download(*held, version, artifact, folder));
      })) {
    updates.set_fetch(failed(version, "the download thread could not be started"));
  }
}

Fetch install_appimage(Updates& updates, const std::string& version, const std::filesystem::path& download,
                       const std::string& digest, const std::filesystem::path& target) {
  auto done = installer::replace(download, digest, target);
  const auto root = updates.state();
  if (!done) {
    // The marker names the running version, not the new one, because set_state compares it with
    // the running build at start-up.
    if (done.error().refused && root) updates.set_refused(*root, build_info::version());
    if (root) write_result(*root, version, done.error().message, done.error().refused);
    return failed(version, done.error().message);
  }
  if (root) write_result(*root, version, std::nullopt, false);
  // With quit_needed false the sidebar keeps its "Installing" words and a busy button.
  return fetch::Installed{version, false};
}

std::expected<void, std::string> hand_over(Updates& updates) {
  const Fetch now = updates.fetch_state();
  const auto* ready = std::get_if<fetch::Ready>(&now);
  if (ready == nullptr) return std::unexpected(std::string("No update is ready."));
  const auto target = updates.install_path();
  if (!target) {
    const std::string error = "this copy of Korvale was not installed by its setup program";
    diag::warn(kLog, "update not handed over", {{"version", ready->version}, {"error", error}});
    updates.set_fetch(fetch::Failed{ready->version, error});
    return std::unexpected(error);
  }
  // Copied out, since ready points into the local snapshot and the job outlives this call.
  const fetch::Ready job = *ready;
  updates.set_fetch(fetch::Installing{job.version});
  // Installing is already set, so a job that cannot start must replace it with Failed, or the
  // state would stay busy.
  if (!updates.run_job("update-install", [held = &updates, job, target = *target] {
        held->set_fetch(install_appimage(*held, job.version, job.path, job.digest, target));
      })) {
    const std::string error = "the install thread could not be started";
    updates.set_fetch(failed(job.version, error));
    return std::unexpected(error);
  }
  return {};
}

}  // namespace korvale_desktop::cloud::updates

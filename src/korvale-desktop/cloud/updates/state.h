#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "entitlement/effective.h"
#include "korvale-desktop/cloud/updates/linux_update.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread_set.h"
#include "updater/check.h"

// The state of self-update, shared by the update threads and the UI: the
// last check's result, the offer it left, and where the download and
// install of that offer stand. Start-up makes one and hands it to the
// workbench. Each value sits behind its own lock and is read as a copy;
// none is held across a view's update.
namespace korvale_desktop::cloud::updates {

// The check was asked for and runs; a final result replaces it.
struct Checking {};
using CheckResult = std::variant<Checking, updater::Checked>;

using Offer = updater::Offer;

namespace fetch {
struct Idle {};
struct Downloading {
  std::string version;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};
struct Ready {
  std::string version;
  std::filesystem::path path;
  std::string digest;
};
struct Failed {
  std::string version;
  std::string message;
};
struct Installing {
  std::string version;
};
struct Installed {
  std::string version;
  bool quit_needed = false;  // relaunching failed: the user quits and reopens
};
}  // namespace fetch
using Fetch = std::variant<fetch::Idle, fetch::Downloading, fetch::Ready, fetch::Failed, fetch::Installing,
                           fetch::Installed>;

// The version a state is about; none for Idle.
std::optional<std::string> version_of(const Fetch& state);

inline constexpr std::string_view kRefusedMarker = "update-refused";
inline constexpr std::string_view kResultFile = "update-result.json";
inline constexpr std::string_view kSerialFile = "update-serial";

// The update-check thread's wake-up: one message makes it check at once; a
// send fails once the thread has ended. Empty in a run without update checks.
using WakeChannel = sys::ChannelPtr<bool>;

template <typename T>
class Cell {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

class Updates : public std::enable_shared_from_this<Updates> {
 public:
  // `channel` is KORVALE_CHANNEL as start-up read it; "stable" when unset or
  // empty.
  // `policy` gives the effective policy in force, asked afresh at each
  // check (start-up's); none: no policy chooses a channel.
  explicit Updates(std::optional<std::string> launched_as = std::nullopt,
                   std::optional<std::string> appimage_env = std::nullopt,
                   std::optional<std::string> channel = std::nullopt,
                   std::function<entitlement::Effective()> policy = {});
  // Ends the update-check thread and waits for it.
  ~Updates();
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  std::optional<CheckResult> checked() const { return checked_.get(); }
  void set_checked(std::optional<CheckResult> result) { checked_.set(std::move(result)); }
  // The user's text for a result; none yet reads as checking.
  std::string checked_text(const std::optional<CheckResult>& result);

  std::optional<Offer> offer() const { return offer_.get(); }
  void set_offer(std::optional<Offer> offer) { offer_.set(std::move(offer)); }

  Fetch fetch_state() const { return fetch_.get(); }
  // Replaces the state and wakes the views, so they render it.
  void set_fetch(Fetch state);
  // How set_fetch wakes the views; the workbench sets it.
  void set_views_wake(std::function<void()> wake) { views_wake_.set(std::move(wake)); }
  void wake_views() const;

  // The data folder updates use, set once (the first call wins), and
  // whether it was chosen from outside (option or environment). Setting it
  // also reads the "update-refused" marker: a marker naming this version
  // turns in-place updating off for this run.
  void set_state(const std::filesystem::path& root, bool set_outside);
  std::optional<std::filesystem::path> state() const;
  bool state_set_outside() const { return state_set_outside_; }

  // In-place updating of this version was refused (by the marker or an
  // install the system did not permit).
  bool refused() const { return refused_; }
  void set_refused(const std::filesystem::path& root, std::string_view version);

  // The file an install replaces: the installed AppImage unless updating
  // was refused; none otherwise.
  std::optional<std::filesystem::path> install_path();
  // The AppImage this copy runs from, whatever was refused.
  updates::AppImage& appimage() { return appimage_; }

  // The channel as start-up read it (the policy's may stand over it).
  const std::string& own_channel() const { return channel_; }
  entitlement::Effective policy() const { return policy_ ? policy_() : entitlement::Effective{}; }

  std::optional<WakeChannel> wake_sender() const { return wake_.get(); }
  void set_wake_sender(WakeChannel sender) { wake_.set(std::move(sender)); }

  // Runs `body` on the update-check thread, kept until this state goes:
  // then `wake` is closed and the thread waited for. A second call, or a
  // thread that cannot be started, returns false.
  bool start_thread(WakeChannel wake, std::function<void(const WakeChannel&)> body);
  // Runs a download or an install on a thread of this state: when it goes,
  // a download under way stops (see jobs_stop_fd) and an install is waited
  // for. False when no thread could be started.
  bool run_job(std::string name, std::move_only_function<void()> body);
  // Readable once this state is going: a download stops at it.
  int jobs_stop_fd() const { return jobs_.stop_fd(); }

 private:
  Cell<std::optional<CheckResult>> checked_;
  Cell<std::optional<Offer>> offer_;
  Cell<Fetch> fetch_;
  Cell<std::function<void()>> views_wake_;
  Cell<std::optional<WakeChannel>> wake_;
  mutable std::mutex state_mutex_;
  std::optional<std::filesystem::path> state_;
  std::atomic<bool> state_set_outside_{false};
  std::atomic<bool> refused_{false};
  updates::AppImage appimage_;
  const std::string channel_;
  const std::function<entitlement::Effective()> policy_;
  std::mutex thread_mutex_;
  std::optional<WakeChannel> thread_wake_;
  std::thread thread_;
  sys::ThreadSet jobs_;
};

}  // namespace korvale_desktop::cloud::updates

#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/sys/channel.h"
#include "updater/check.h"

// The process-wide state of self-update, shared by the update threads and
// the UI: the last check's result, the offer it left, and where the
// download and install of that offer stand. Each value sits behind its own
// lock and is read as a copy; none is held across a view's update.
namespace korvale_desktop::updates {

// The check was asked for and runs; a final result replaces it.
struct Checking {};
using CheckResult = std::variant<Checking, updater::Checked>;

std::optional<CheckResult> checked();
void set_checked(std::optional<CheckResult> result);

// The user's text for a result; none yet reads as checking.
std::string checked_text(const std::optional<CheckResult>& result);

using Offer = updater::Offer;
std::optional<Offer> offer();
void set_offer(std::optional<Offer> offer);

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

Fetch fetch_state();
// Replaces the state and wakes the views, so they render it.
void set_fetch(Fetch state);
// How set_fetch wakes the views; the workbench sets it.
void set_views_wake(std::function<void()> wake);
void wake_views();
// The version a state is about; none for Idle.
std::optional<std::string> version_of(const Fetch& state);

// The data folder updates use, set once (the first call wins), and whether
// it was chosen from outside (option or environment). Setting it also reads
// the "update-refused" marker: a marker naming this version turns in-place
// updating off for this run.
void set_state(const std::filesystem::path& root, bool set_outside);
std::optional<std::filesystem::path> state();
bool state_set_outside();

// In-place updating of this version was refused (by the marker or an
// install the system did not permit).
bool refused();
void set_refused(const std::filesystem::path& root, std::string_view version);

inline constexpr std::string_view kRefusedMarker = "update-refused";
inline constexpr std::string_view kResultFile = "update-result.json";
inline constexpr std::string_view kSerialFile = "update-serial";

// The file an install replaces: the installed AppImage unless updating was
// refused; none otherwise.
std::optional<std::filesystem::path> install_path();

// The update-check thread's wake-up: one message makes it check at once; a
// send fails once the thread has ended. Empty in a run without update checks.
using WakeChannel = sys::ChannelPtr<bool>;
std::optional<WakeChannel> wake_sender();
void set_wake_sender(WakeChannel sender);

}  // namespace korvale_desktop::updates

/*
 * Keeps the values of self-update in cells at namespace level, which the accessors copy in and
 * out. Two calls are therefore not one snapshot: the offer may change between checked() and
 * offer(). set_state() has to run before a refusal recorded by an earlier run counts; from then on
 * refused() makes install_path() empty, and checked_text() words its result accordingly.
 */
#include "korvale-desktop/updates/state.h"

#include <fstream>
#include <sstream>

#include "build_info/build_info.h"
#include "korvale-desktop/linux_update/linux_update.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::updates {
namespace {

template <typename T>
struct Cell {
  std::mutex mutex;
  // Value-initialised, so the optional cells start empty and FETCH starts as Idle, the variant's
  // first alternative.
  T value{};
  T get() {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(T v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
};

Cell<std::optional<CheckResult>> CHECKED;
Cell<std::optional<Offer>> OFFER;
Cell<Fetch> FETCH;
Cell<std::function<void()>> VIEWS_WAKE;
Cell<std::optional<WakeChannel>> WAKE;
Cell<std::optional<std::filesystem::path>> STATE;
std::atomic<bool> STATE_SET_OUTSIDE{false};
std::atomic<bool> REFUSED{false};

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::optional<CheckResult> checked() { return CHECKED.get(); }
void set_checked(std::optional<CheckResult> result) { CHECKED.set(std::move(result)); }

std::string checked_text(const std::optional<CheckResult>& result) {
  if (!result || std::holds_alternative<Checking>(*result)) return std::string(updater::kChecking);
  return updater::outcome_text(std::get<updater::Checked>(*result), build_info::version(), install_path().has_value());
}

std::optional<Offer> offer() { return OFFER.get(); }
void set_offer(std::optional<Offer> offer) { OFFER.set(std::move(offer)); }

Fetch fetch_state() { return FETCH.get(); }

void set_fetch(Fetch state) {
  // Stored before the wake, so a view that reads the state in response finds the new one.
  FETCH.set(std::move(state));
  wake_views();
}

void set_views_wake(std::function<void()> wake) { VIEWS_WAKE.set(std::move(wake)); }

void wake_views() {
  // get() has released the cell's lock by the time the copy runs, so the callback may itself call
  // set_views_wake(). An unset callback is skipped.
  if (auto wake = VIEWS_WAKE.get()) wake();
}

std::optional<std::string> version_of(const Fetch& state) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        // The other alternatives all carry a version; a new one without that member stops
        // compiling here.
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, fetch::Idle>) {
          return std::nullopt;
        } else {
          return s.version;
        }
      },
      state);
}

void set_state(const std::filesystem::path& root, bool set_outside) {
  {
    // Locked by hand because the test and the assignment must be one step: with get() and then
    // set(), two callers could both find the cell empty.
    std::lock_guard lock(STATE.mutex);
    if (!STATE.value) STATE.value = root;
  }
  STATE_SET_OUTSIDE = set_outside;
  // Trimming removes the newline set_refused() writes. A marker holding 1.2.0 stops counting once
  // 1.3.0 runs, though the file stays.
  if (auto marker = read_text(root / kRefusedMarker); marker && text::trim(*marker) == build_info::version()) {
    REFUSED = true;
  }
}

std::optional<std::filesystem::path> state() { return STATE.get(); }
bool state_set_outside() { return STATE_SET_OUTSIDE; }

bool refused() { return REFUSED; }

void set_refused(const std::filesystem::path& root, std::string_view version) {
  REFUSED = true;
  // Best effort: without the marker the next start only tries once more.
  (void)sys::write_private(root / kRefusedMarker, std::string(version) + "\n");
}

std::optional<std::filesystem::path> install_path() {
  if (refused()) return std::nullopt;
  return linux_update::installed();
}

std::optional<WakeChannel> wake_sender() { return WAKE.get(); }
void set_wake_sender(WakeChannel sender) { WAKE.set(std::move(sender)); }

}  // namespace korvale_desktop::updates

// The process-wide cue state and the cue thread. The state's one mutex is
// taken by cue, set and current on the UI thread for short moments (set
// also for its file write); the thread never touches it: it owns the
// channel's receiving end and its temporary files.
#include "korvale-desktop/cues/sound.h"

#include <memory>
#include <mutex>

#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/channel.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::sound {
namespace {

constexpr std::string_view kLog = "sound";

// One message of the channel: the cue and the loudness it was sent with.
struct Message {
  Cue cue = Cue::Done;
  float factor = 0.25f;
};
using Queue = sys::Channel<Message>;

struct State {
  std::shared_ptr<Queue> sender;  // none: the thread did not start
  SoundSettings settings;
  std::filesystem::path settings_path;
};

std::mutex& mutex() {
  static std::mutex mu;
  return mu;
}

// Set once, by start().
std::optional<State>& state() {
  static std::optional<State> value;
  return value;
}

}  // namespace

void start(const std::filesystem::path& data_folder, Places places) {
  const auto path = data_folder / "sound.json";
  State fresh{.settings = load_settings(path), .settings_path = path};
  auto queue = std::make_shared<Queue>();
  try {
    sys::spawn_thread("cue", [queue, places = std::move(places)] {
      while (auto message = queue->recv()) play(message->cue, message->factor, places);
    }).detach();
    fresh.sender = std::move(queue);
  } catch (const std::system_error& error) {
    diag::warn(kLog, "sound cues not started", {{"error", error.what()}});
  }
  std::lock_guard lock(mutex());
  // A state made before keeps its place; this one is dropped.
  if (!state()) state() = std::move(fresh);
}

void cue(Cue cue) {
  std::lock_guard lock(mutex());
  auto& s = state();
  if (!s || !s->settings.enabled || !s->sender) return;
  (void)s->sender->try_send(Message{cue, factor(s->settings.volume)});
}

void set(bool enabled, Volume volume) {
  std::lock_guard lock(mutex());
  auto& s = state();
  if (!s) return;
  s->settings = SoundSettings{enabled, volume};
  if (auto written = sys::write_private(s->settings_path, settings_text(s->settings)); !written) {
    diag::warn(kLog, "sound settings not saved", {{"error", written.error().text()}});
  }
}

std::optional<SoundSettings> current() {
  std::lock_guard lock(mutex());
  if (!state()) return std::nullopt;
  return state()->settings;
}

}  // namespace korvale_desktop::sound

// The cue state and the cue thread.
#include "korvale-desktop/desk/cues/sound.h"

#include "diag/logging.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/thread.h"

namespace korvale_desktop::desk::sound {
namespace {

constexpr std::string_view kLog = "sound";

}  // namespace

// The settings are loaded before the thread starts, and the thread gets only the queue and the
// places, so it needs no lock.
Cues::Cues(const std::filesystem::path& data_folder, Places places)
    : settings_(load_settings(data_folder / "sound.json")), settings_path_(data_folder / "sound.json") {
  auto queue = std::make_shared<sys::Channel<Message>>();
  try {
    thread_ = sys::spawn_thread("cue", [queue, places = std::move(places)] {
      while (auto message = queue->recv()) play(message->cue, message->factor, places);
    });
    // Set only once the thread runs; after a failed start it stays null, which is how cue() knows
    // to drop.
    sender_ = std::move(queue);
  } catch (const std::system_error& error) {
    diag::warn(kLog, "sound cues not started", {{"error", error.what()}});
  }
}

Cues::~Cues() {
  // Closing must come before the join: it is what ends the thread's recv loop.
  if (sender_) sender_->close();
  if (thread_.joinable()) thread_.join();
}

// The loudness is fixed when the cue is queued, so a later set() does not alter cues already
// waiting.
void Cues::cue(Cue cue) {
  std::lock_guard lock(mutex_);
  if (!settings_.enabled || !sender_) return;
  (void)sender_->try_send(Message{cue, factor(settings_.volume)});
}

void Cues::set(bool enabled, Volume volume) {
  // Held through the file write, so two changes are saved in the order they took effect.
  std::lock_guard lock(mutex_);
  settings_ = SoundSettings{enabled, volume};
  if (auto written = sys::write_private(settings_path_, settings_text(settings_)); !written) {
    diag::warn(kLog, "sound settings not saved", {{"error", written.error().text()}});
  }
}

SoundSettings Cues::current() {
  std::lock_guard lock(mutex_);
  return settings_;
}

}  // namespace korvale_desktop::desk::sound

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korvale-desktop/desk/cues/wav.h"
#include "platform/sys/channel.h"

// Sound cues: a short computed sound when agents need the user or finished.
// The UI thread only drops a cue into a channel; one thread ("cue") writes
// each sound as a WAV file into a temporary folder, hands it to the first
// audio player that works and deletes it.
//
//   sound::Cues cues(state_root, places);  // start-up's, before the window opens
//   cues.cue(sound::Cue::Alert);           // returns at once
//   cues.set(false, sound::Volume::Medium);  // saved in sound.json
//
// The user's choice lives in "sound.json" in the data folder.
namespace korvale_desktop::desk::sound {

enum class Volume : std::uint8_t {
  Quiet,
  Medium,
  Full,
};
// The loudness factor that multiplies every sample: 0.25, 0.5, 1.
float factor(Volume volume);

// The content of sound.json; both keys are required.
struct SoundSettings {
  bool enabled = true;
  Volume volume = Volume::Quiet;
  friend bool operator==(const SoundSettings&, const SoundSettings&) = default;
};
// Missing, unreadable or not such an object (a key missing, a volume other
// than the three names): cues on, volume quiet.
SoundSettings read_settings(std::string_view bytes);
SoundSettings load_settings(const std::filesystem::path& file);
// Pretty-printed with two spaces, `enabled` first, no newline at the end.
std::string settings_text(const SoundSettings& settings);

// What the cue thread takes of the environment the desktop started with.
struct Places {
  // XDG_RUNTIME_DIR and TMPDIR as they stood, when set.
  std::optional<std::string> runtime_dir;
  std::optional<std::string> tmp_dir;
  // PATH, along which the players are looked for (none: the system's).
  std::optional<std::string> path;
  friend bool operator==(const Places&, const Places&) = default;
};
// The folder of the cue files: XDG_RUNTIME_DIR when it names a folder, else
// TMPDIR when set, else "/tmp".
std::filesystem::path cue_folder(const Places& places);
// "korvale-cue-{pid}-{nanoseconds as 8 hex digits}.wav".
std::string cue_file_name(std::uint32_t pid, std::uint32_t nanoseconds);

// The players, tried in this order, each with the file as its last argument.
struct Player {
  std::string_view program;
  std::vector<std::string_view> args;
};
const std::vector<Player>& players();
// Runs the players in order until one exits with status 0 within 5 s (one
// still running then is killed); the program that played it, or none.
std::optional<std::string> play_file(const std::filesystem::path& file, const Places& places);
// One cue as the thread plays it: the file made (0600, never over an
// existing one), played and deleted. Logs nothing.
void play(Cue cue, float factor, const Places& places);

// The cue state and its thread. Its one mutex is taken by cue, set and
// current on the UI thread for short moments (set also for its file
// write); the thread never touches it: it owns the channel's receiving end
// and its temporary files.
class Cues {
 public:
  // Reads sound.json and starts the thread "cue". Never fails: a thread
  // that does not start is warned about ("sound cues not started") and
  // cues are dropped.
  Cues(const std::filesystem::path& data_folder, Places places);
  // Ends the thread once the cues queued have played, and waits for it.
  ~Cues();
  Cues(const Cues&) = delete;
  Cues& operator=(const Cues&) = delete;

  // Plays a cue when cues are on; never waits.
  void cue(Cue cue);
  // Changes both settings and saves them; a failed save is warned about
  // ("sound settings not saved") and the change holds for the run.
  void set(bool enabled, Volume volume);
  // The settings in force.
  SoundSettings current();

 private:
  struct Message {
    Cue cue = Cue::Done;
    float factor = 0.25f;
  };
  std::mutex mutex_;
  SoundSettings settings_;
  const std::filesystem::path settings_path_;
  std::shared_ptr<sys::Channel<Message>> sender_;  // none: the thread did not start
  std::thread thread_;
};

}  // namespace korvale_desktop::desk::sound

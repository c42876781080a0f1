/*
 * Checks the cue sounds from the computed samples up to the running thread. The plain tests
 * compare WAV bytes, sample conversion, settings parsing and file naming with fixed values. The
 * Players fixture puts small shell scripts in place of the audio players; they leave files behind
 * that show which player ran, with what arguments and on which bytes. The last test drives a whole
 * Cues object and waits for those files, since playing happens on another thread.
 */
#include "korvale-desktop/desk/cues/sound.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <gtest/gtest.h>

#include "korvale-desktop/desk/cues/wav.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::sound {
namespace {

namespace fs = std::filesystem;

// Copies the bytes out because the offset need not be aligned for the type. The value is read in
// the host's byte order, which matches WAV's only on a little-endian machine.
std::uint32_t u32_at(const std::string& bytes, size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

std::uint16_t u16_at(const std::string& bytes, size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

// Samples follow the 44-byte header at two bytes each, so sample 1 starts at byte 46.
std::int16_t sample_at(const std::string& bytes, size_t i) { return static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * i)); }

TEST(SoundWav, FilesHaveTheirSizesHeadersAndFirstSamples) {
  struct Case {
    Cue cue;
    size_t size;
    std::vector<size_t> blip_starts;
  };
  // The sizes follow from 16-bit mono at 48000 Hz. Done has 2924 - 44 = 2880 bytes, or 1440
  // samples, which last 30 ms. Alert has 11520 bytes, or 5760 samples: a second blip of 1440
  // starting at sample 4320.
  const Case cases[] = {
      {Cue::Done, 2924, {0}},
      {Cue::Problem, 2924, {0}},
      {Cue::Alert, 11564, {0, 4320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cue));
    const std::string bytes = wav(c.cue, 1.0f);
    ASSERT_EQ(bytes.size(), c.size);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // RIFF counts the bytes after its own tag and size field, hence 8 less than the file.
    EXPECT_EQ(u32_at(bytes, 4), c.size - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 1);
    EXPECT_EQ(u16_at(bytes, 22), 1);
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    // Bytes per second: 48000 samples of 2 bytes in one channel.
    EXPECT_EQ(u32_at(bytes, 28), 96000u);
    EXPECT_EQ(u16_at(bytes, 32), 2);
    EXPECT_EQ(u16_at(bytes, 34), 16);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32_at(bytes, 40), c.size - 44);
    for (const size_t start : c.blip_starts) EXPECT_EQ(sample_at(bytes, start), 0) << start;
  }

  // The first samples of a full-volume Done blip, and the same blip
  // quieter; Alert's second blip starts its time again.
  const std::string done = wav(Cue::Done, 1.0f);
  EXPECT_EQ(sample_at(done, 1), 3756);
  EXPECT_EQ(sample_at(done, 2), 7443);
  EXPECT_EQ(sample_at(done, 3), 11013);
  const std::string alert = wav(Cue::Alert, 1.0f);
  EXPECT_EQ(sample_at(alert, 1), sample_at(alert, 4321));
  // The first blip ends at sample 1440 and the second starts at 4320, so 2000 lies in the silence
  // between.
  EXPECT_EQ(sample_at(alert, 2000), 0);  // in the gap
  // A quarter of 3756 is 939, and the bound of 940 lets the sample be at most that.
  EXPECT_LT(sample_at(wav(Cue::Done, 0.25f), 1), 3756 / 4 + 1);
}

TEST(SoundWav, ConversionLimitsScalesAndCutsTowardsZero) {
  // Half of 32767 is 16383.5, which is cut to 16383; on the negative side rounding down would give
  // -16384, so -16383 shows the cut goes towards zero. Input beyond 1 in size is limited first.
  const std::pair<float, std::int16_t> cases[] = {
      {0.0f, 0}, {1.0f, 32767}, {-1.0f, -32767}, {2.5f, 32767}, {-7.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_pcm(in), out) << in;
}

TEST(SoundSettings, ReadingFallsBackToCuesOnAndQuiet) {
  // Reading is all or nothing: with the volume missing or unknown, a good "enabled": false is
  // discarded too and cues come back on. An unknown extra key does no harm, and neither does the
  // order of the keys.
  const std::pair<std::string_view, SoundSettings> cases[] = {
      {R"({"enabled": false, "volume": "medium"})", {false, Volume::Medium}},
      {R"({"volume": "full", "enabled": true, "other": 3})", {true, Volume::Full}},
      {R"({"enabled": false})", {}},
      {R"({"enabled": false, "volume": "loud"})", {}},
      {R"({"enabled": "no", "volume": "full"})", {}},
      {R"([false, "full"])", {}},
      {"", {}},
      {"\xff\xfe{", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read_settings(text), want) << text;

  test_support::TempDir dir;
  // No file yet is the ordinary first run and gives the defaults.
  EXPECT_EQ(load_settings(dir / "sound.json"), SoundSettings{});
  // A file that does not read is kept aside, never left to be written over.
  test_support::write_file(dir / "sound.json", "{\"enabled\": fal");
  EXPECT_EQ(load_settings(dir / "sound.json"), SoundSettings{});
  EXPECT_FALSE(std::filesystem::exists(dir / "sound.json"));
  bool kept = false;
  // The name is matched by its beginning only, since the rest of it varies, and the content must
  // be exactly what was there.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    kept = kept || (entry.path().filename().string().starts_with("sound.json.unreadable-") &&
                    test_support::read_file(entry.path()) == "{\"enabled\": fal");
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(settings_text({false, Volume::Medium}), "{\n  \"enabled\": false,\n  \"volume\": \"medium\"\n}");
  EXPECT_EQ(read_settings(settings_text({true, Volume::Full})), (SoundSettings{true, Volume::Full}));
  EXPECT_EQ(factor(Volume::Quiet), 0.25f);
  EXPECT_EQ(factor(Volume::Medium), 0.5f);
  EXPECT_EQ(factor(Volume::Full), 1.0f);
}

TEST(SoundFiles, FolderAndName) {
  test_support::TempDir dir;
  test_support::write_file(dir / "file", "x");
  const std::string run = dir.path().string();
  const std::string file = (dir / "file").string();
  // The runtime folder counts only if it exists as a folder, so a plain file there falls through
  // to the next choice. TMPDIR is taken unchecked, as the "/elsewhere" case shows.
  const std::pair<Places, fs::path> cases[] = {
      {{}, "/tmp"},
      {{.runtime_dir = run}, run},
      {{.runtime_dir = run, .tmp_dir = "/var/tmp"}, run},
      {{.runtime_dir = file, .tmp_dir = "/var/tmp"}, "/var/tmp"},
      {{.runtime_dir = file}, "/tmp"},
      {{.tmp_dir = "/elsewhere"}, "/elsewhere"},
  };
  for (const auto& [places, want] : cases) EXPECT_EQ(cue_folder(places), want);
  EXPECT_EQ(cue_file_name(4242, 0xab), "korvale-cue-4242-000000ab.wav");
  // The largest nanosecond value a clock gives, 999999999, is 3b9ac9ff and just fills the eight
  // digits.
  EXPECT_EQ(cue_file_name(1, 999'999'999), "korvale-cue-1-3b9ac9ff.wav");
}

// Stand-in players in a folder of their own that is the whole PATH.
class Players : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(bin_); }

  // Scripts must name outside tools by full path, because the players' PATH holds nothing but this
  // folder.
  void player(const std::string& name, const std::string& body) {
    test_support::write_file(bin_ / name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }
  // Records its arguments as one line in calls.
  std::string recorder(int status) {
    // The shell strips the folder from $0, so a line reads like "aplay -q" and then the file. The
    // exit status decides whether the player counts as having worked.
    return "echo \"${0##*/} $*\" >> '" + (dir_ / "calls").string() + "'\nexit " + std::to_string(status);
  }
  // The "run" folder is only named here, not made; until a test creates it, cue_folder falls back
  // to "/tmp".
  Places places() const { return {.runtime_dir = (dir_ / "run").string(), .path = bin_.string()}; }

  test_support::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  fs::path bin_ = dir_ / "bin";
};

TEST_F(Players, TriedInOrderUntilOneSucceeds) {
  EXPECT_EQ(players().size(), 3u);
  const fs::path file = dir_ / "cue.wav";
  // pw-play missing, paplay fails: aplay gets "-q" and the path.
  player("paplay", recorder(1));
  player("aplay", recorder(0));
  EXPECT_EQ(play_file(file, places()), "aplay");
  EXPECT_EQ(test_support::read_text(dir_ / "calls"), "paplay " + file.string() + "\naplay -q " + file.string() + "\n");

  // The first that works is the last one asked.
  player("pw-play", recorder(0));
  fs::remove(dir_ / "calls");
  EXPECT_EQ(play_file(file, places()), "pw-play");
  EXPECT_EQ(test_support::read_text(dir_ / "calls"), "pw-play " + file.string() + "\n");

  // One ended by a signal counts as failed.
  player("pw-play", "kill -9 $$");
  fs::remove(dir_ / "calls");
  // The killed pw-play and the failing paplay are both passed over before aplay succeeds.
  EXPECT_EQ(play_file(file, places()), "aplay");
}

TEST_F(Players, EveryCueMakesAndDeletesItsFileWithNoPlayerAtAll) {
  fs::create_directories(dir_ / "run");
  play(Cue::Alert, 0.25f, places());
  // The cue file is removed even when no player could be started.
  EXPECT_TRUE(test_support::names_in(dir_ / "run").empty());

  // A player sees a private file of the cue's bytes, gone afterwards.
  player("pw-play", "/usr/bin/stat -c %a \"$1\" > '" + (dir_ / "mode").string() + "'; /usr/bin/cp \"$1\" '" +
                        (dir_ / "copy.wav").string() + "'");
  // The script copies the file while it runs, as play() deletes it once the player has ended.
  play(Cue::Done, 0.5f, places());
  EXPECT_EQ(test_support::read_text(dir_ / "mode"), "600\n");
  EXPECT_TRUE(test_support::read_text(dir_ / "copy.wav") == wav(Cue::Done, 0.5f));
  EXPECT_TRUE(test_support::names_in(dir_ / "run").empty());
}

TEST_F(Players, StartCueAndSetThroughTheThread) {
  const fs::path data = dir_ / "data";
  fs::create_directories(data);
  test_support::write_file(data / "sound.json", R"({"enabled": true, "volume": "medium"})");
  fs::create_directories(dir_ / "got");
  // Each played file is kept under the number of files before it, renamed
  // into place whole so that the test never reads one half copied.
  const std::string got = (dir_ / "got").string();
  // The count leaves out ".part", because ls hides names with a leading dot: the first sound
  // becomes 0.wav and the second 1.wav.
  player("pw-play", "n=$(/usr/bin/ls '" + got + "' | /usr/bin/wc -l); /usr/bin/cp \"$1\" '" + got + "'/.part && /usr/bin/mv '" +
                        got + "'/.part '" + got + "'/$n.wav");
  Cues cues(data, places());
  EXPECT_EQ(cues.current(), (SoundSettings{true, Volume::Medium}));

  cues.cue(Cue::Alert);
  // Switching off right after queueing must not silence the Alert already in the channel. The save
  // happens inside set(), so the file can be read back at once.
  cues.set(false, Volume::Medium);
  EXPECT_EQ(test_support::read_text(data / "sound.json"), "{\n  \"enabled\": false,\n  \"volume\": \"medium\"\n}");
  struct stat st {};
  ASSERT_EQ(::stat((data / "sound.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  cues.cue(Cue::Done);  // off: not queued
  cues.set(true, Volume::Full);
  cues.cue(Cue::Problem);

  // One thread plays the cues in turn, so once 1.wav exists 0.wav is complete as well.
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(dir_ / "got" / "1.wav"); }));
  // Medium was in force when the Alert was queued, hence 0.5 although the settings have changed
  // twice since.
  EXPECT_TRUE(test_support::read_text(dir_ / "got" / "0.wav") == wav(Cue::Alert, 0.5f));
  EXPECT_TRUE(test_support::read_text(dir_ / "got" / "1.wav") == wav(Cue::Problem, 1.0f));
  // Played strictly in order: nothing else came between or after the two.
  fs::create_directories(dir_ / "flag");
  // From here the player only leaves a flag, so this last cue adds nothing to "got". Once the flag
  // exists, everything queued earlier has been played, and a Done queued while cues were off would
  // have shown up as an extra file.
  player("pw-play", "/usr/bin/touch '" + (dir_ / "flag" / "done").string() + "'");
  cues.cue(Cue::Done);
  ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(dir_ / "flag" / "done"); }));
  EXPECT_EQ(test_support::names_in(dir_ / "got"), (std::vector<std::string>{"0.wav", "1.wav"}));
}

}  // namespace
}  // namespace korvale_desktop::desk::sound

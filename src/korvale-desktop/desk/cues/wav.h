#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sounds of the cues, computed on the spot: no sound files ship with
// the program. A cue is one or two short decaying sine blips, written as a
// 48 kHz mono 16-bit PCM WAV file that any audio player takes.
//
//   std::string bytes = sound::wav(sound::Cue::Alert, 0.25f);   // 11,564 bytes
namespace korvale_desktop::desk::sound {

// The three cues, in the order of their small-integer index (0, 1, 2).
enum class Cue : std::uint8_t {
  Done,     // one 880 Hz blip: an agent finished, a process succeeded
  Problem,  // one 440 Hz blip: a process failed, a machine connection ended
  Alert,    // two 660 Hz blips 60 ms apart: input, approval, a bell
};

inline constexpr std::uint32_t kSampleRate = 48000;
// One blip is 30 ms, the gap between Alert's two 60 ms.
inline constexpr std::size_t kBlipSamples = 1440;
inline constexpr std::size_t kGapSamples = 2880;

// The cue's samples at the loudness factor, before conversion to 16 bits.
std::vector<float> samples(Cue cue, float factor);
// A sample limited to -1..1, scaled by 32767 and cut towards zero.
std::int16_t to_pcm(float sample);
// The whole file: the 44-byte header, then the samples.
std::string wav(Cue cue, float factor);

}  // namespace korvale_desktop::desk::sound

/*
 * Builds a cue in two stages: float samples first, then a byte string with the WAV header in front
 * of them. wav() has to compute the samples before it writes the header, because two header fields
 * depend on their count. Nothing is kept between calls.
 */
#include "korvale-desktop/desk/cues/wav.h"

#include <algorithm>
#include <cmath>

namespace korvale_desktop::desk::sound {
namespace {

// 2πf as the single-precision constants the sounds were tuned with, so
// that every build writes the same bytes.
constexpr float kOmega880 = 5529.203125f;
constexpr float kOmega440 = 2764.6015625f;
constexpr float kOmega660 = 4146.90234375f;
// The decay leaves about 2.4 % of the start amplitude at the blip's end.
constexpr float kDecay = -0.008f;

// Appends to `out`, so a second blip follows what is already there. Time restarts at 0 on each
// call, so each blip begins at sine phase 0 with the full envelope.
void blip(std::vector<float>& out, float omega, float factor) {
  for (std::size_t i = 0; i < kBlipSamples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kSampleRate);
    out.push_back(std::sin(t * omega) * std::exp(t / kDecay) * factor);
  }
}

// Low byte first, as RIFF wants, whatever the byte order of the machine: 0x1234 goes out as 34 12.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

}  // namespace

std::vector<float> samples(Cue cue, float factor) {
  std::vector<float> out;
  switch (cue) {
    case Cue::Done:
      blip(out, kOmega880, factor);
      break;
    case Cue::Problem:
      blip(out, kOmega440, factor);
      break;
    case Cue::Alert:
      blip(out, kOmega660, factor);
      out.insert(out.end(), kGapSamples, 0.0f);
      blip(out, kOmega660, factor);
      break;
  }
  return out;
}

std::int16_t to_pcm(float sample) {
  // Limited before scaling, so a loudness above 1 flattens the peaks instead of overflowing the
  // cast: 1.5 gives 32767, -1.5 gives -32767, and 0.5 gives 16383 (16383.5 cut).
  const float limited = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::trunc(std::clamp(limited, -32768.0f, 32767.0f)));
}

std::string wav(Cue cue, float factor) {
  const std::vector<float> all = samples(cue, factor);
  const auto data_size = static_cast<std::uint32_t>(all.size() * 2);
  std::string out;
  out.reserve(44 + data_size);
  out += "RIFF";
  // RIFF counts the bytes after this field: 44 of header less the 8 written by then, plus the
  // samples, so 11,556 for Alert.
  put_u32(out, 36 + data_size);
  out += "WAVE";
  out += "fmt ";
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // one channel
  put_u32(out, kSampleRate);
  // Bytes per second, then bytes per frame and bits per sample; these three must change together
  // with the sample format.
  put_u32(out, kSampleRate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  out += "data";
  put_u32(out, data_size);
  for (const float s : all) put_u16(out, static_cast<std::uint16_t>(to_pcm(s)));
  return out;
}

}  // namespace korvale_desktop::desk::sound

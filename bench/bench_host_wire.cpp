// Encoding and decoding a terminal_records frame that carries 64 KiB of
// output, measured in terminal bytes per second.
#include <benchmark/benchmark.h>

#include <random>

#include "host_wire/codec.h"

namespace {

using namespace host_wire;

constexpr size_t kOutput = 64 * 1024;

// Terminal-like output: printable text with colour escapes and line ends,
// or every byte value alike.
Bytes output(bool text_like) {
  std::mt19937 random(7);
  Bytes out;
  out.reserve(kOutput);
  while (out.size() < kOutput) {
    if (!text_like) {
      out.push_back(static_cast<uint8_t>(random() & 0xFF));
    } else if (random() % 40 == 0) {
      for (char c : std::string_view("\x1b[38;5;208m")) out.push_back(static_cast<uint8_t>(c));
    } else if (random() % 70 == 0) {
      out.push_back('\r');
      out.push_back('\n');
    } else {
      out.push_back(static_cast<uint8_t>(' ' + random() % 95));
    }
  }
  out.resize(kOutput);
  return out;
}

HostFrame records_frame(bool text_like) {
  terminal::TerminalRecords records{3, 1700000000000, false, {}};
  records.items.push_back({42, terminal::event::Output{output(text_like)}});
  return HostFrame{1, 1700000000000, std::nullopt, std::nullopt, body::TerminalRecords{std::move(records)}};
}

void Encode(benchmark::State& state) {
  const HostFrame frame = records_frame(state.range(0) != 0);
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = codec::encode_frame(frame);
    size = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutput));
  state.counters["frame_bytes"] = static_cast<double>(size);
}

void Decode(benchmark::State& state) {
  const std::string bytes = *codec::encode_frame(records_frame(state.range(0) != 0));
  const std::string_view body = std::string_view(bytes).substr(4);
  for (auto _ : state) {
    auto frame = codec::decode_body(body);
    if (!frame) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(frame);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kOutput));
}

}  // namespace

// Argument 1: text-like output; 0: every byte value alike.
BENCHMARK(Encode)->Arg(1)->Arg(0);
BENCHMARK(Decode)->Arg(1)->Arg(0);

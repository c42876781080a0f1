// Feed throughput of the terminal screen model on generated output: plain
// text, text under heavy SGR colouring, and a full-screen TUI redrawing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "term/snapshot.h"
#include "term/terminal_model.h"

namespace {

constexpr std::size_t kFixtureBytes = 8 << 20;
constexpr std::size_t kChunk = 64 << 10;

const char* const kWords[] = {"the",         "model", "feeds",  "output", "into",    "a",
                              "grid",        "of",    "cells",  "with",   "lines",   "that",
                              "wrap",        "and",   "scroll", "error:", "warning", "src/term/grid.cpp:42",
                              "{",           "}",     "return", "0;",     "int",     "const",
                              "std::string", "=",     "//",     "TODO"};

std::string word(std::mt19937& rng) { return kWords[rng() % std::size(kWords)]; }

// Source-code-like lines of 20 to 100 characters.
std::string plain_text() {
  std::mt19937 rng(1);
  std::string out;
  out.reserve(kFixtureBytes + 256);
  while (out.size() < kFixtureBytes) {
    const std::size_t length = 20 + rng() % 80;
    std::string line(rng() % 4 * 2, ' ');
    while (line.size() < length) line += word(rng) + ' ';
    out += line;
    out += "\r\n";
  }
  return out;
}

// Every word in its own colour: 16-colour, 256-colour and truecolor SGR.
std::string coloured_text() {
  std::mt19937 rng(2);
  std::string out;
  out.reserve(kFixtureBytes + 256);
  while (out.size() < kFixtureBytes) {
    const int words = 4 + static_cast<int>(rng() % 12);
    for (int i = 0; i < words; ++i) {
      switch (rng() % 4) {
        case 0:
          out += "\x1b[" + std::to_string(30 + rng() % 8) + "m";
          break;
        case 1:
          out += "\x1b[1;38;5;" + std::to_string(rng() % 256) + "m";
          break;
        case 2:
          out += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
                 std::to_string(rng() % 256) + "m";
          break;
        default:
          out += "\x1b[4;48;5;" + std::to_string(rng() % 256) + "m";
          break;
      }
      out += word(rng) + "\x1b[0m ";
    }
    out += "\r\n";
  }
  return out;
}

// A full-screen program redrawing 80x24 frames on the alternate screen:
// synchronized updates, cursor moves, box drawing, colours, erase to end.
std::string tui_redraw() {
  std::mt19937 rng(3);
  std::string out = "\x1b[?1049h\x1b[?25l";
  out.reserve(kFixtureBytes + 4096);
  int frame = 0;
  while (out.size() < kFixtureBytes) {
    out += "\x1b[?2026h\x1b[H\x1b[48;5;236m\x1b[38;5;250m";
    out += "\xe2\x94\x8c";
    for (int i = 0; i < 78; ++i) out += "\xe2\x94\x80";
    out += "\xe2\x94\x90";
    for (int row = 2; row < 24; ++row) {
      out += "\x1b[" + std::to_string(row) + ";1H\x1b[0m\xe2\x94\x82";
      out += "\x1b[" + std::to_string(31 + (row + frame) % 7) + "m";
      std::string text = " " + std::to_string(frame) + " ";
      while (text.size() < 60) text += word(rng) + ' ';
      out += text.substr(0, 60);
      out += "\x1b[0m\x1b[K\x1b[" + std::to_string(row) + ";80H\xe2\x94\x82";
    }
    out += "\x1b[24;1H\x1b[7m status: frame " + std::to_string(frame) + "\x1b[K\x1b[0m\x1b[?2026l";
    ++frame;
  }
  return out;
}

// One model for the whole run, as a terminal lives long: after the first
// pass its scrollback is full and every new line replaces the oldest.
void feed(benchmark::State& state, const std::string& fixture, std::size_t scrollback) {
  auto model = term::TerminalModel::with_scrollback(120, 40, scrollback);
  model.advance(fixture);  // fills the scrollback before timing starts
  for (auto _ : state) {
    for (std::size_t at = 0; at < fixture.size(); at += kChunk) {
      auto effects = model.advance(std::string_view(fixture).substr(at, kChunk));
      benchmark::DoNotOptimize(effects);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.size()));
}

void BM_PlainText(benchmark::State& state) {
  static const std::string fixture = plain_text();
  feed(state, fixture, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_PlainText)->Arg(10000)->Arg(1000)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ColouredText(benchmark::State& state) {
  static const std::string fixture = coloured_text();
  feed(state, fixture, 10000);
}
BENCHMARK(BM_ColouredText)->Unit(benchmark::kMillisecond);

void BM_TuiRedraw(benchmark::State& state) {
  static const std::string fixture = tui_redraw();
  feed(state, fixture, 10000);
}
BENCHMARK(BM_TuiRedraw)->Unit(benchmark::kMillisecond);

// A snapshot of a full 120x40 screen, as the canvas takes one per changed
// terminal and frame.
void BM_Snapshot(benchmark::State& state) {
  static const std::string fixture = coloured_text().substr(0, 1 << 20);
  auto model = term::TerminalModel::with_scrollback(120, 40, 10000);
  model.advance(fixture);
  term::snapshot::Snapshot snap;
  for (auto _ : state) {
    model.snapshot(snap);
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_Snapshot);

// Heap held by one idle 80x24 model without scrollback (the host service
// keeps one per terminal), averaged over many models kept alive at once.
void BM_IdleModelMemory(benchmark::State& state) {
  constexpr int kModels = 100;
  double per_model = 0;
  for (auto _ : state) {
    std::vector<term::TerminalModel> models;
    models.reserve(kModels);
    const auto before = mallinfo2();
    for (int i = 0; i < kModels; ++i) models.push_back(term::TerminalModel::with_scrollback(80, 24, 0));
    const auto after = mallinfo2();
    per_model = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) / kModels;
    benchmark::DoNotOptimize(models);
  }
  state.counters["heap_bytes"] = per_model;
}
BENCHMARK(BM_IdleModelMemory)->Iterations(1);

}  // namespace

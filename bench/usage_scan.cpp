// The transcript scanner with the Claude Code parser over one 100 MB
// transcript, read from the start by a new scanner (two scans: one plain
// file gives at most 64 MiB per scan), in MB/s of transcript. The
// reference in the same run: the same file read in the same 64 MiB pieces
// and split at its line feeds, nothing parsed.
//
// The transcript is made of lines in the agent's own format: streamed
// assistant messages (each written twice, growing, as the agent does), the
// user's prompts and tool results between them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "test_support/test_support.h"
#include "usage/scan/scanner.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kTranscriptBytes = 100'000'000;

struct Transcript {
  test_support::TempDir dir;
  fs::path root = dir / "projects";
  fs::path file = root / "-work-app" / "session-1.jsonl";
  size_t bytes = 0;

  Transcript() {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string text(600, 'w');
    for (size_t i = 0; bytes < kTranscriptBytes; ++i) {
      std::string lines = fmt::format(
          R"({{"type":"user","sessionId":"session-1","uuid":"u{0}","timestamp":"2025-06-01T12:{1:02}:00.000Z",)"
          R"("message":{{"role":"user","content":[{{"type":"tool_result","tool_use_id":"toolu_{0}","content":"{2}"}}]}}}})"
          "\n",
          i, i % 60, text);
      for (int copy = 1; copy <= 2; ++copy) {
        lines += fmt::format(
            R"({{"type":"assistant","sessionId":"session-1","requestId":"req_{0}","uuid":"a{0}-{3}",)"
            R"("timestamp":"2025-06-01T12:{1:02}:01.000Z","cwd":"/work/app","version":"1.0.43",)"
            R"("message":{{"id":"msg_{0}","model":"claude-sonnet-4","role":"assistant","stop_reason":"end_turn",)"
            R"("content":[{{"type":"text","text":"{2}"}},{{"type":"tool_use","id":"toolu_{0}","name":"Read","input":{{"file":"a.cpp"}}}}],)"
            R"("usage":{{"input_tokens":{4},"output_tokens":{5},"cache_read_input_tokens":9000,)"
            R"("cache_creation_input_tokens":120,"service_tier":"standard"}}}}}})"
            "\n",
            i, i % 60, text, copy, 10 + i % 7, 20 * copy);
      }
      out << lines;
      bytes += lines.size();
    }
  }
};

const Transcript& transcript() {
  static const Transcript t;
  return t;
}

void ScannerWithClaudeParser(benchmark::State& state) {
  const Transcript& t = transcript();
  size_t records = 0;
  for (auto _ : state) {
    usage::scan::Scanner scanner({usage::scan::Root{usage::Agent::ClaudeCode, t.root, std::nullopt}});
    while (scanner.bytes_read < t.bytes) records += scanner.scan().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
  state.counters["records"] = static_cast<double>(records) / static_cast<double>(state.iterations());
}
BENCHMARK(ScannerWithClaudeParser)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PlainLineSplit(benchmark::State& state) {
  const Transcript& t = transcript();
  size_t lines = 0;
  std::string piece(usage::scan::kScanBudget, '\0');
  for (auto _ : state) {
    std::ifstream in(t.file, std::ios::binary);
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      const char* p = piece.data();
      const char* end = p + in.gcount();
      while (const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(lf) + 1;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bytes));
}
BENCHMARK(PlainLineSplit)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

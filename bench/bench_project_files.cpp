// Project file access as a file tree meets it: one folder of 5,000 entries
// listed with its ignore files applied, and the matcher alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "files/project.h"
#include "platform/ignore/ignore_file.h"
#include "test_support/test_support.h"

namespace {

void ListFiveThousandEntries(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::write_file(dir / ".gitignore", "*.log\nbuild/\n!keep.log\n/dist\n**/tmp/**\n");
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "file" + std::to_string(i) + (i % 10 == 0 ? ".log" : ".c");
    std::FILE* f = std::fopen((dir / name).c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  const files::Project project{dir.path()};
  for (auto _ : state) {
    auto listing = project.list("");
    benchmark::DoNotOptimize(listing);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(ListFiveThousandEntries)->Unit(benchmark::kMillisecond);

void MatchAgainstTwentyPatterns(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "pattern" + std::to_string(i) + "/**/*.o\n*.tmp" + std::to_string(i) + "\n";
  const auto file = ignore::IgnoreFile::parse(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(file.verdict("src/deep/folder/module/file.cpp", false));
  }
}
BENCHMARK(MatchAgainstTwentyPatterns);

}  // namespace

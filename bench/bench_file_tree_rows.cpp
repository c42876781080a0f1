// A file tree's folder of 5,000 entries on this computer: listed through
// the file-node road (ignore files applied) and flattened into tree rows,
// as a tree load and the next paint do it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "korvale-desktop/canvas/file_nodes/answer.h"
#include "korvale-desktop/canvas/file_nodes/tree_rows.h"
#include "test_support/test_support.h"

namespace {

namespace fn = korvale_desktop::canvas::file_nodes;

void ListFiveThousandEntriesIntoTreeRows(benchmark::State& state) {
  test_support::TempDir dir;
  test_support::write_file(dir / ".gitignore", "*.log\nbuild/\n");
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "file" + std::to_string(i) + (i % 10 == 0 ? ".txt" : ".c");
    std::FILE* f = std::fopen((dir / name).c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  const fn::Source source = fn::Local{dir.path()};
  const std::vector<std::string> expanded;
  for (auto _ : state) {
    fn::TreeState tree;
    auto listing = fn::list(source, "");
    if (!listing) {
      state.SkipWithError(listing.error().text().c_str());
      return;
    }
    tree.listings.emplace("", std::move(*listing));
    std::vector<fn::TreeRow> rows;
    fn::tree_rows::walk(tree, expanded, "", 0, rows);
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(ListFiveThousandEntriesIntoTreeRows)->Unit(benchmark::kMillisecond);

// The rows alone, from a listing already read: what every paint and click
// of the tree redoes.
void TreeRowsOfFiveThousandEntries(benchmark::State& state) {
  fn::TreeState tree;
  auto& listing = tree.listings[""];
  for (int i = 0; i < 5000; ++i) {
    const std::string name = "file" + std::to_string(i) + ".c";
    listing.entries.push_back({name, name, false});
  }
  const std::vector<std::string> expanded;
  for (auto _ : state) {
    std::vector<fn::TreeRow> rows;
    fn::tree_rows::walk(tree, expanded, "", 0, rows);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(TreeRowsOfFiveThousandEntries)->Unit(benchmark::kMillisecond);

}  // namespace

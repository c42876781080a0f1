// Creating a task layer on a repository of 5,000 files (its worktree
// checkout and its manifest saves, no setup commands) against a bare
// `git worktree add` of the same repository in the same run. Five of each,
// taken in turns; reports both medians and their ratio. The bare add runs
// through the same git runner, so the ratio is what the layer adds: its
// checks, branch pick and the manifest saves under the folder lock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "layers/layers.h"
#include "layers/testing/test_repository.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_CreateLayerAgainstBareWorktreeAdd(benchmark::State& state) {
  layers::testing::TestRepository repo(true, 5000);
  const layers::Layers layers(repo.state, "w1", "c1", repo.project);
  const layers::git::Git git(repo.project);
  std::vector<double> create_ms;
  std::vector<double> bare_ms;
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k, ++round) {
      const std::string n = std::to_string(round);
      const auto t0 = Clock::now();
      auto bare = git.run({"worktree", "add", "-q", "-b", "bare-" + n, (repo.temp / ("bare-" + n)).string(), "HEAD"});
      const auto t1 = Clock::now();
      auto made = layers.create("Layer " + n, layers::BranchChoice::managed());
      const auto t2 = Clock::now();
      if (!bare || !made) {
        state.SkipWithError(!bare ? bare.error().text().c_str() : made.error().text().c_str());
        return;
      }
      bare_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      create_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
      // Both checkouts go again, outside the timing: disk use stays at
      // three trees whatever the number of rounds.
      (void)git.output({"worktree", "remove", "--force", (repo.temp / ("bare-" + n)).string()});
      (void)git.output({"worktree", "remove", "--force", made->working_directory});
    }
  }
  state.counters["create_ms"] = median(create_ms);
  state.counters["bare_ms"] = median(bare_ms);
  state.counters["ratio"] = median(create_ms) / median(bare_ms);
}
BENCHMARK(BM_CreateLayerAgainstBareWorktreeAdd)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The change analysis of a checkout touching 500 files of a 5,000-file
// repository (250 edits committed, 250 not, plus 10 untracked files),
// against the bare `git diff --numstat -M <base>` it runs, in the same run.
// Five of each, taken in turns; reports both medians and their ratio. The
// bare command runs through the same git runner, so the ratio is what the
// analysis adds: its other three passes (run beside the numstat one), the
// reading and the merge by path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "layer_review/analysis/changes.h"
#include "layers/testing/test_repository.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ChangesAgainstBareNumstat(benchmark::State& state) {
  layers::testing::TestRepository repo(true, 5000);
  const std::string base = repo.must({"rev-parse", "HEAD"});
  auto edit = [&](int k) {
    repo.write("src/d" + std::to_string(k / 100) + "/f" + std::to_string(k) + ".txt",
               "file " + std::to_string(k) + "\nchanged\n");
  };
  for (int k = 0; k < 5000; k += 20) edit(k);
  repo.must({"add", "-A"});
  repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "half the work"});
  for (int k = 10; k < 5000; k += 20) edit(k);
  for (int k = 0; k < 10; ++k) repo.write("new/n" + std::to_string(k) + ".txt", "one\ntwo\n");

  const layers::git::Git git(repo.project);
  // The other passes alone, to show how the analysis splits.
  const std::vector<std::pair<std::string, std::vector<std::string>>> passes{
      {"names_ms", {"diff", "--name-status", "-z", "-M", base}},
      {"patch_ms", {"diff", "-U0", "-M", "--no-ext-diff", "--no-textconv", base}},
      {"status_ms", {"status", "--porcelain=v1", "-z", "-uall"}},
  };
  std::vector<std::vector<double>> pass_ms(passes.size());
  std::vector<double> changes_ms;
  std::vector<double> bare_ms;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      auto t0 = Clock::now();
      auto bare = git.run({"diff", "--numstat", "-M", base});
      bare_ms.push_back(ms_since(t0));
      t0 = Clock::now();
      auto files = layer_review::changes(repo.project, base);
      changes_ms.push_back(ms_since(t0));
      if (!bare || !files) {
        state.SkipWithError(!bare ? bare.error().text().c_str() : files.error().text().c_str());
        return;
      }
      for (size_t p = 0; p < passes.size(); ++p) {
        t0 = Clock::now();
        (void)git.output(passes[p].second);
        pass_ms[p].push_back(ms_since(t0));
      }
      if (files->size() != 510) {
        state.SkipWithError("the analysis did not list the 510 changed files");
        return;
      }
    }
  }
  state.counters["changes_ms"] = median(changes_ms);
  state.counters["bare_ms"] = median(bare_ms);
  for (size_t p = 0; p < passes.size(); ++p) state.counters[passes[p].first] = median(pass_ms[p]);
  state.counters["ratio"] = median(changes_ms) / median(bare_ms);
}
BENCHMARK(BM_ChangesAgainstBareNumstat)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The chain merge of Base and four layers (each a commit touching 25 files
// of its own in a repository of 3,000 files) against the bare git commands
// it runs, in the same run: the rev-parse of Base's tree, then per layer
// one `merge-tree --write-tree` onto the chain's head and one `commit-tree`
// for the new head, nine invocations through the same git runner. Five of
// each, taken in turns; reports both medians and their ratio, and the
// median of the four merge-trees alone (each layer onto Base, no commits).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "layer_review/merge/merge.h"
#include "layers/testing/test_repository.h"

namespace {

using Clock = std::chrono::steady_clock;
using layer_review::merge::Part;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Base and four layers, each a commit on its own branch.
std::vector<Part> layered(const layers::testing::TestRepository& repo) {
  std::vector<Part> parts = {{"Base", repo.must({"rev-parse", "HEAD"})}};
  for (int layer = 0; layer < 4; ++layer) {
    const std::string name = "layer-" + std::to_string(layer);
    repo.must({"checkout", "-q", "-b", name, parts.front().commit});
    for (int k = 0; k < 25; ++k) {
      const int file = layer * 700 + k;
      repo.write("src/d" + std::to_string(file / 100) + "/f" + std::to_string(file) + ".txt",
                 "changed by " + name + "\n");
    }
    repo.must({"add", "-A"});
    repo.must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", name});
    parts.push_back({"Layer " + std::to_string(layer), repo.must({"rev-parse", "HEAD"})});
    repo.must({"checkout", "-q", "main"});
  }
  return parts;
}

// What merge_chain asks of git, as plain invocations.
bool bare_chain(const layers::git::Git& git, const std::vector<Part>& parts) {
  std::string head = parts.front().commit;
  if (!git.run({"rev-parse", head + "^{tree}"})) return false;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto merged =
        git.output({"merge-tree", "--write-tree", "--name-only", "--no-messages", "-z", head, parts[i].commit});
    if (!merged || merged->code != 0) return false;
    const std::string tree = merged->stdout_text.substr(0, merged->stdout_text.find_first_of(std::string("\n\0", 2)));
    auto commit = git.run({"commit-tree", tree, "-p", head, "-p", parts[i].commit, "-m", "bare " + parts[i].label});
    if (!commit) return false;
    head = *commit;
  }
  return true;
}

bool bare_merges(const layers::git::Git& git, const std::vector<Part>& parts) {
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto merged = git.output({"merge-tree", "--write-tree", "-z", parts.front().commit, parts[i].commit});
    if (!merged || merged->code != 0) return false;
  }
  return true;
}

void BM_MergeChainAgainstBareGit(benchmark::State& state) {
  layers::testing::TestRepository repo(true, 3000);
  const std::vector<Part> parts = layered(repo);
  const layers::git::Git git = layer_review::merge::merge_runner(repo.project);
  std::vector<double> chain_ms;
  std::vector<double> bare_ms;
  std::vector<double> merges_ms;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) {
      auto t = Clock::now();
      const bool bare = bare_chain(git, parts);
      bare_ms.push_back(ms_since(t));
      t = Clock::now();
      auto chain = layer_review::merge::merge_chain(repo.project, parts);
      chain_ms.push_back(ms_since(t));
      t = Clock::now();
      const bool merges = bare_merges(git, parts);
      merges_ms.push_back(ms_since(t));
      if (!bare || !merges || !chain || !std::holds_alternative<layer_review::merge::Merged>(*chain)) {
        state.SkipWithError(chain ? "a bare git command failed" : chain.error().text().c_str());
        return;
      }
    }
  }
  state.counters["chain_ms"] = median(chain_ms);
  state.counters["bare_ms"] = median(bare_ms);
  state.counters["ratio"] = median(chain_ms) / median(bare_ms);
  state.counters["merge_trees_ms"] = median(merges_ms);
}
BENCHMARK(BM_MergeChainAgainstBareGit)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "layer_review/pr/testing/stand_in_forge.h"
#include "test_support/test_support.h"
#include "usage_db/testing/store.h"
#include "usage_layers/forge.h"
#include "usage_layers/lookup.h"
#include "usage_squash/testing/layer_repo.h"

namespace usage_layers {
namespace {

using layer_review::pr::testing::StandInTool;
using usage_squash::testing::kT0;
using usage_squash::testing::LayerRepo;
using usage_squash::testing::layer_id;
namespace state = layer_review::pr::state;

constexpr std::int64_t kMergedAt = 1797759000000;  // 2026-12-20T09:30:00Z

// A project on a forge-like remote with one layer branch not in main.
struct ForgeProject {
  // The address picks the forge and thus the tool. The branch gets one commit of its own and main
  // is checked out again, so the layer's work remains outside main.
  explicit ForgeProject(const std::string& address = "https://github.example/owner/repo.git") {
    base = repo.commit({{"a.txt", "a\n"}}, "Base", kT0);
    repo.branch_off("korvale/x", base);
    repo.commit({{"x.txt", "x\n"}}, "Work", kT0 + 100);
    repo.checkout("main");
    repo.git({"remote", "add", "origin", address});
    repo.add_layer(layer_id('a'), "korvale/x", base);
  }
  LayerRepo repo;
  std::string base;
};

// Flattens failures and states into one word, with the merge time added when known, so one string
// comparison covers every outcome.
std::string describe(const std::expected<PrState, ForgeFailure>& answer) {
  if (!answer) return answer.error() == ForgeFailure::Blocking ? "blocking" : "passing";
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, state::Merged>) {
          return s.merged_at_ms ? "merged " + std::to_string(*s.merged_at_ms) : "merged";
        } else if constexpr (std::is_same_v<S, state::Open>) {
          return "open";
        } else if constexpr (std::is_same_v<S, state::Closed>) {
          return "closed";
        } else {
          return "none";
        }
      },
      *answer);
}

TEST(ForgeState, StandInAnswers) {
  struct Case {
    const char* address;
    const char* tool;
    layer_review::pr::testing::Answer answer;
    std::string want;
  };
  // The mergedAt text must come out as epoch milliseconds, for both the `gh` and the `glab`
  // spelling of the field. An empty list is an answer, "none", while a non-zero exit is a passing
  // failure.
  const Case cases[] = {
      {"https://github.example/owner/repo.git", "gh",
       {R"([{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z","isCrossRepository":false,"headRefOid":"x"}])"},
       "merged " + std::to_string(kMergedAt)},
      {"https://github.example/owner/repo.git", "gh", {R"([{"state":"OPEN","isCrossRepository":false}])"}, "open"},
      {"https://github.example/owner/repo.git", "gh", {R"([{"state":"CLOSED","mergedAt":null}])"}, "closed"},
      {"https://github.example/owner/repo.git", "gh", {"[]"}, "none"},
      {"https://github.example/owner/repo.git", "gh", {"", "HTTP 502\n", 1}, "passing"},
      {"git@gitlab.example:owner/repo.git", "glab", {R"([{"state":"merged","merged_at":"2026-12-20T09:30:00Z"}])"},
       "merged " + std::to_string(kMergedAt)},
      {"git@gitlab.example:owner/repo.git", "glab", {R"([{"state":"opened"}])"}, "open"},
  };
  for (const Case& c : cases) {
    ForgeProject p(c.address);
    StandInTool tool(p.repo.temp.path(), c.tool, c.answer);
    EXPECT_EQ(describe(forge_pr_state(p.repo.root, "korvale/x", tool.options())), c.want) << c.tool << " " << c.want;
    EXPECT_EQ(tool.calls(), 1);
    const auto args = tool.args();
    // The branch name must show up in some argument; otherwise the fixed answer would hide a
    // question about the wrong branch.
    EXPECT_NE(std::find_if(args.begin(), args.end(), [](const std::string& a) { return a.find("korvale/x") != std::string::npos; }),
              args.end());
  }
}

TEST(ForgeState, FailuresThatDoNotPassByThemselvesBlock) {
  {
    ForgeProject p;
    test_support::TempDir empty;
    // PATH names an empty folder, so no tool can be found even if the computer running the test
    // has one installed.
    const layer_review::pr::PrOptions no_tool{.env = {{"PATH", empty.path().string()}}};
    EXPECT_EQ(describe(forge_pr_state(p.repo.root, "korvale/x", no_tool)), "blocking");
  }
  {
    ForgeProject p("https://example.org/owner/repo.git");
    StandInTool gh(p.repo.temp.path(), "gh");
    EXPECT_EQ(describe(forge_pr_state(p.repo.root, "korvale/x", gh.options())), "blocking");
    EXPECT_EQ(gh.calls(), 0);
  }
  {
    ForgeProject p;
    p.repo.git({"remote", "remove", "origin"});
    StandInTool gh(p.repo.temp.path(), "gh");
    EXPECT_EQ(describe(forge_pr_state(p.repo.root, "korvale/x", gh.options())), "blocking");
  }
}

TEST(ForgeCacheRules, BlockedForADayStatesKeptAnHour) {
  ForgeCache cache;
  std::chrono::steady_clock::time_point now{};
  int asked = 0;
  std::expected<PrState, ForgeFailure> answer = std::unexpected(ForgeFailure::Blocking);
  const Forge forge = cached_forge(
      cache, [&](const std::filesystem::path&, std::string_view) { return ++asked, answer; }, [&] { return now; });
  EXPECT_EQ(forge("p1", "/r", "a"), std::nullopt);
  // One second short of the day the block holds, and for another branch too, since blocks are kept
  // per project.
  now += std::chrono::seconds(86399);
  EXPECT_EQ(forge("p1", "/r", "b"), std::nullopt);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(forge("p2", "/r", "a"), std::nullopt);  // other projects are asked
  EXPECT_EQ(asked, 2);
  // At exactly 86400 seconds the strict comparison fails and the project is asked again.
  now += std::chrono::seconds(1);
  answer = state::Open{};
  EXPECT_EQ(forge("p1", "/r", "a"), PrState(state::Open{}));
  EXPECT_EQ(asked, 3);
  answer = state::Closed{};
  // The tool would now say closed, but at 3599 seconds the kept open state is still returned. One
  // second later it has expired and the new answer replaces it.
  now += std::chrono::seconds(3599);
  EXPECT_EQ(forge("p1", "/r", "a"), PrState(state::Open{}));
  EXPECT_EQ(asked, 3);
  now += std::chrono::seconds(1);
  EXPECT_EQ(forge("p1", "/r", "a"), PrState(state::Closed{}));
  EXPECT_EQ(asked, 4);
  // A passing failure is asked again at once and leaves the kept state.
  answer = std::unexpected(ForgeFailure::Passing);
  // The kept state has expired again, so both calls reach the question and the count goes from 4
  // to 6.
  now += std::chrono::seconds(3600);
  EXPECT_EQ(forge("p1", "/r", "a"), std::nullopt);
  EXPECT_EQ(forge("p1", "/r", "a"), std::nullopt);
  EXPECT_EQ(asked, 6);
  // The old entry for `p1` may remain in the map, as nothing erases it; by now it is 93600 seconds
  // old, and just its age matters.
  EXPECT_FALSE(cache.failed.contains("p1") && now - cache.failed["p1"] < kBlockedFor);
}

// Returns the first row of kind "sub", or none, which lets the caller report a missing layer row
// with its case label.
std::optional<Layer> task_row(const std::vector<Layer>& rows) {
  for (const Layer& r : rows) {
    if (r.kind == "sub") return r;
  }
  return std::nullopt;
}

// The lookup with the real forge question over a stand-in tool.
TEST(ForgeInTheLookup, StandInAnswersDecideTheLayer) {
  struct Case {
    const char* label;
    std::string list;
    const char* outcome;
    std::optional<std::string> method;
    bool squash_searched;
  };
  // A merged or open request settles the outcome and no squash search runs. A closed request or a
  // failed tool leaves the question open, so the search must run, and here it finds nothing and
  // the layer stays open.
  const Case cases[] = {
      {"merged request", R"([{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z","isCrossRepository":false}])",
       "merged", "pr", false},
      {"open request", R"([{"state":"OPEN","isCrossRepository":false}])", "open", std::nullopt, false},
      {"closed request", R"([{"state":"CLOSED"}])", "open", std::nullopt, true},
      {"tool fails", "", "open", std::nullopt, true},
  };
  for (const Case& c : cases) {
    ForgeProject p;
    // An empty list stands for a failing tool: it prints to the error stream and exits with 1,
    // which is a passing failure.
    StandInTool gh(p.repo.temp.path(), "gh", {c.list, c.list.empty() ? "boom\n" : "", c.list.empty() ? 1 : 0});
    ForgeCache cache;
    const Forge forge = cached_forge(cache, ask_forge(gh.options()));
    usage_squash::SquashCache squash_cache;
    usage_squash::SquashRun run(p.repo.temp / "merge-tree", squash_cache);
    usage_squash::testing::unhurried(run);
    usage_db::testing::TempStore store;  // no rows yet
    const auto row = task_row(look_all({p.repo.project()}, {"p1"}, store.db, {}, forge, 1'800'000'000'000, run));
    ASSERT_TRUE(row) << c.label;
    EXPECT_EQ(row->outcome, c.outcome) << c.label;
    EXPECT_EQ(row->merge_method, c.method) << c.label;
    if (c.method) {
      EXPECT_EQ(row->merged_ms, kMergedAt) << c.label;
      // The branch adds x.txt with a single line, hence one added line.
      EXPECT_EQ(row->lines_added, 1u) << c.label;
    }
    // Commands recorded in the run show whether the squash search took place.
    EXPECT_EQ(!run.commands.empty(), c.squash_searched) << c.label;
    EXPECT_EQ(gh.calls(), 1) << c.label;
    // Within the hour a second lookup does not ask again, unless nothing was answered.
    usage_squash::SquashRun again(p.repo.temp / "merge-tree", squash_cache);
    // The same `forge` and cache serve both lookups. A kept answer leaves the count at 1, while
    // the passing failure was not stored and raises it to 2.
    look_all({p.repo.project()}, {"p1"}, store.db, {}, forge, 1'800'000'000'000, again);
    EXPECT_EQ(gh.calls(), c.list.empty() ? 2 : 1) << c.label;
  }
}

}  // namespace
}  // namespace usage_layers

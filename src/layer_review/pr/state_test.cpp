// A branch's request state read through a stand-in forge tool, against a
// real repository (the merged-request test asks git about real commits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_review/pr/state.h"
#include "layer_review/pr/testing/stand_in_forge.h"

namespace layer_review::pr {
namespace {

using testing::LayerBranch;
using testing::StandInTool;
using Args = std::vector<std::string>;

constexpr int64_t kMergedAt = 1797759000000;  // 2026-12-20T09:30:00Z

// Flattens a state or an error into one string, so a table row can expect either with plain text.
// The "error: " prefix keeps a failure from being mistaken for a state.
std::string state_text(const std::expected<PrState, PrError>& state) {
  if (!state) return "error: " + state.error().text();
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        // Each instantiation keeps just the return for its own type, so a state added to the
        // variant needs a branch of its own here.
        if constexpr (std::is_same_v<S, state::NoRequest>) return "none";
        if constexpr (std::is_same_v<S, state::Open>) return "open";
        if constexpr (std::is_same_v<S, state::Closed>) return "closed";
        if constexpr (std::is_same_v<S, state::Merged>) {
          // A merge without a time prints as bare "merged", which keeps a lost time apart from a
          // wrong one.
          return s.merged_at_ms ? "merged " + std::to_string(*s.merged_at_ms) : "merged";
        }
      },
      *state);
}

TEST(PrState, GitHubListAsked) {
  LayerBranch layer;
  const StandInTool gh(layer.repo.temp.path(), "gh");
  const std::string merged = "merged " + std::to_string(kMergedAt);
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"state":"OPEN","mergedAt":null,"isCrossRepository":false,"headRefOid":"x"}])", "open"},
      {R"([{"state":"CLOSED"},{"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z"}])", merged},
      {R"([{"state":"CLOSED","mergedAt":null}])", "closed"},
      {R"([{"state":"OPEN","isCrossRepository":true}])", "none"},
      {"[]", "none"},
      {"null", "none"},
      {"Welcome to GitHub CLI!\n", "none"},
      {"", "none"},
  };
  for (const auto& [list, expected] : cases) {
    // Has to come before the call, because the script reads the answer while it runs.
    gh.answer_with({.out = list});
    EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())), expected) << list;
  }
  // The record is overwritten by each call, so this checks the last row's arguments. "--state all"
  // matters because merged and closed requests must be in the list to be reported.
  EXPECT_EQ(gh.args(), (Args{"pr", "list", "--head", layer.branch, "--state", "all", "--json",
                             "state,mergedAt,isCrossRepository,headRefOid", "--limit", "20"}));
  // The script records `pwd -P`, which resolves symbolic links, so the expected path has to be
  // made canonical as well.
  EXPECT_EQ(gh.cwd(), std::filesystem::canonical(layer.checkout()));
  EXPECT_EQ(gh.env().at("GH_PROMPT_DISABLED"), "1");
  // Reading state pushes nothing and asks no version.
  EXPECT_EQ(layer.pushes(), 0);
  EXPECT_EQ(gh.version_calls(), 0);
}

TEST(PrState, GitLabListAsked) {
  // The tool follows from the remote's address, so a GitLab-like host is needed for `glab` to be
  // run at all.
  LayerBranch layer("https://gitlab.example/group/repo.git");
  const StandInTool glab(layer.repo.temp.path(), "glab");
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"state":"opened","source_project_id":3,"target_project_id":3}])", "open"},
      {R"([{"state":"merged","merged_at":"2026-12-20T10:30:00.000+01:00"}])", "merged " + std::to_string(kMergedAt)},
      {R"([{"state":"opened","source_project_id":4,"target_project_id":3}])", "none"},
      {R"([{"state":"locked"}])", "none"},
  };
  // The merged row's 10:30 at +01:00 is 09:30 UTC, so it must give the same kMergedAt as GitHub's
  // "Z" form.
  for (const auto& [list, expected] : cases) {
    glab.answer_with({.out = list});
    EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, glab.options())), expected) << list;
  }
  // The branch travels in the same argument as its option, joined by "=", unlike GitHub's separate
  // "--head".
  EXPECT_EQ(glab.args(), (Args{"mr", "list", "--source-branch=" + layer.branch, "--all", "--output", "json"}));
}

// A merged request is dropped only when git can show that its head lacks the local commit.
// Whenever that can't be tested, the request counts.
TEST(PrState, MergedRequestCountsOnlyWhenItHoldsTheLocalHead) {
  LayerBranch layer;
  const std::string head = layer.head();
  // The fixture makes two commits beyond main, so this is the first of them: a real commit that
  // does not contain the branch's tip.
  const std::string before = layer.repo.must({"rev-parse", "HEAD~1"});
  const StandInTool gh(layer.repo.temp.path(), "gh");
  // Gives one JSON object without the brackets, so that a row can put a second request after it.
  auto merged_with_head = [](const std::string& oid) {
    return R"({"state":"MERGED","mergedAt":"2026-12-20T09:30:00Z","headRefOid":")" + oid + R"("})";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"[" + merged_with_head(head) + "]", "merged " + std::to_string(kMergedAt)},
      // The branch moved on after that request was merged.
      {"[" + merged_with_head(before) + "]", "none"},
      {"[" + merged_with_head(before) + R"(,{"state":"OPEN"}])", "open"},
      // A head commit this repository does not have cannot be tested.
      {"[" + merged_with_head(std::string(40, 'a')) + "]", "merged " + std::to_string(kMergedAt)},
      // Nor a head field that is not an object id (never read as a branch).
      {"[" + merged_with_head("main") + "]", "merged " + std::to_string(kMergedAt)},
  };
  for (const auto& [list, expected] : cases) {
    gh.answer_with({.out = list});
    EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())), expected) << list;
  }
  // Without a local branch of that name there is nothing to test either.
  gh.answer_with({.out = "[" + merged_with_head(before) + "]"});
  // The same list gave "none" for the real branch. Here no local commit exists to compare with, so
  // the merge stands.
  EXPECT_EQ(state_text(pr_state(layer.checkout(), "korvale/elsewhere", gh.options())),
            "merged " + std::to_string(kMergedAt));
}

TEST(PrState, ToolFailuresAndHugeAnswers) {
  LayerBranch layer;
  const StandInTool gh(layer.repo.temp.path(), "gh");

  gh.answer_with({.err = "  HTTP 401: Bad credentials  \n", .code = 1});
  // The complaint reaches the user trimmed of its outer spaces and line end.
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())),
            "error: gh could not open the pull request: HTTP 401: Bad credentials");
  // Only the start of a long complaint, without a mark.
  gh.answer_with({.err = std::string(400, 'e'), .code = 1});
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())),
            "error: gh could not open the pull request: " + std::string(300, 'e'));
  // More than the reader takes is no answer at all.
  gh.answer_with({.out = "[" + std::string(5 << 20, ' ') + "]"});
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())), "none");

  // This folder is never created and is the whole PATH, so the tool can't be started. That must
  // read as "not installed" and not as a failed call.
  PrOptions nowhere{.env = {{"PATH", (layer.repo.temp / "no-bin").string()}}};
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, nowhere)),
            "error: gh is not installed; install it and sign in with `gh auth login`");
  // Only the fetch address changes. The push address still points at the bare repository, so the
  // message shows which of the two the forge is told from.
  layer.repo.must({"remote", "set-url", "origin", "https://code.example/o/r"});
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())),
            "error: Korvale can't tell whether https://code.example/o/r is on GitHub or GitLab");
  // Kept for last, as the step above needs "origin" to exist.
  layer.repo.must({"remote", "remove", "origin"});
  EXPECT_EQ(state_text(pr_state(layer.checkout(), layer.branch, gh.options())),
            "error: the repository has no remote to push to; add one with `git remote add origin <address>`, then "
            "try again");
}

}  // namespace
}  // namespace layer_review::pr

// Opening a request for a real layer branch: the push really runs, into a
// bare repository behind a forge-like address, and a stand-in forge tool
// records how it was called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_review/pr/pr.h"
#include "layer_review/pr/testing/stand_in_forge.h"

namespace layer_review::pr {
namespace {

using testing::Answer;
using testing::LayerBranch;
using testing::StandInTool;
using Args = std::vector<std::string>;

constexpr const char* kCreated = "https://github.example/owner/repo/pull/7";

// The workbench's order: remote, base, text, then open.
std::expected<OpenedPr, PrError> open_as_the_workbench_does(const LayerBranch& layer, PrOptions options) {
  auto remote = push_remote(layer.checkout(), std::nullopt);
  if (!remote) return std::unexpected(remote.error());
  const std::string base = base_branch(layer.checkout(), layer.checkout(), *remote);
  auto text = pr_text(layer.checkout(), "main", "Feature layer");
  if (!text) return std::unexpected(PrError{text.error()});
  options.remote = *remote;
  return open_pr(layer.checkout(), {layer.branch, base, text->title, text->body, false}, options);
}

TEST(OpenPr, PushesTheBranchThenCreatesTheRequest) {
  const test_support::ScopedEnv no_inherited_token("GH_TOKEN", nullptr);
  LayerBranch layer;
  layer.repo.must({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
  const StandInTool gh(layer.repo.temp.path(), "gh", {.out = std::string("Creating pull request\n") + kCreated + "\n"});
  PrOptions options = gh.options();
  options.env.emplace_back("GH_TOKEN", "secret-token");

  auto opened = open_as_the_workbench_does(layer, options);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, (OpenedPr{kCreated, false}));

  EXPECT_EQ(layer.pushed(), layer.head());
  EXPECT_EQ(layer.pushes(), 1);
  EXPECT_EQ(layer.repo.must({"config", "branch." + layer.branch + ".remote"}), "origin");
  EXPECT_EQ(gh.version_calls(), 1);
  EXPECT_EQ(gh.calls(), 1);
  EXPECT_EQ(gh.args(), (Args{"pr", "create", "--repo", "github.example/owner/repo", "--head", layer.branch, "--base",
                             "develop", "--title", "Feature layer", "--body",
                             "- Add the state file\n- Grow the state file\n\nOpened from a Korvale layer.\n"}));
  EXPECT_EQ(gh.cwd(), std::filesystem::canonical(layer.checkout()));
  const auto env = gh.env();
  for (const char* name : {"GH_PROMPT_DISABLED", "GH_NO_UPDATE_NOTIFIER", "GLAB_NO_PROMPT", "NO_COLOR"}) {
    EXPECT_EQ(env.count(name) ? env.at(name) : "", "1") << name;
  }
  EXPECT_EQ(env.count("GIT_TERMINAL_PROMPT") ? env.at("GIT_TERMINAL_PROMPT") : "", "0");
  EXPECT_EQ(env.count("GH_TOKEN") ? env.at("GH_TOKEN") : "", "secret-token");
  // The tool's variables are the tool's: the push never carries them.
  EXPECT_TRUE(layer.push_saw("GIT_TERMINAL_PROMPT"));
  EXPECT_FALSE(layer.push_saw("GH_TOKEN"));
  EXPECT_FALSE(layer.push_saw("GH_PROMPT_DISABLED"));
  // The checkout is as it was.
  EXPECT_EQ(layer.repo.must({"status", "--porcelain"}), "");
}

TEST(OpenPr, BaseIsMainWithoutARemoteHead) {
  LayerBranch layer;
  const StandInTool gh(layer.repo.temp.path(), "gh", {.out = kCreated});
  auto opened = open_as_the_workbench_does(layer, gh.options());
  ASSERT_TRUE(opened) << opened.error().text();
  const Args args = gh.args();
  ASSERT_EQ(args.size(), 12u);
  EXPECT_EQ(args[6], "--base");
  EXPECT_EQ(args[7], "main");
}

TEST(OpenPr, RefusalsPushNothingAndRunNoTool) {
  struct Case {
    const char* name;
    std::function<void(LayerBranch&)> arrange;
    std::string text;
  };
  const Case cases[] = {
      {"untracked file", [](LayerBranch& l) { l.repo.write("notes.txt", "new\n"); },
       "this layer has uncommitted changes; commit them first"},
      {"changed file", [](LayerBranch& l) { l.repo.write("state.txt", "changed\n"); },
       "this layer has uncommitted changes; commit them first"},
      {"detached",
       [](LayerBranch& l) {
         l.repo.must({"switch", "-q", "--detach"});
       },
       "this layer is not on a branch"},
      {"other branch",
       [](LayerBranch& l) {
         l.repo.must({"switch", "-q", "main"});
       },
       "this layer is on main, not the branch being opened"},
      {"no remote",
       [](LayerBranch& l) {
         l.repo.must({"remote", "remove", "origin"});
       },
       "the repository has no remote to push to; add one with `git remote add origin <address>`, then try again"},
      {"unknown forge",
       [](LayerBranch& l) {
         l.repo.must({"remote", "set-url", "origin", "https://code.example/owner/repo.git"});
       },
       "Korvale can't tell whether https://code.example/owner/repo.git is on GitHub or GitLab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerBranch layer;
    const StandInTool gh(layer.repo.temp.path(), "gh", {.out = kCreated});
    c.arrange(layer);
    auto opened = open_pr(layer.checkout(), {layer.branch, "main", "T", "B", false}, gh.options());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.text);
    EXPECT_EQ(layer.pushed(), "");
    EXPECT_EQ(layer.pushes(), 0);
    EXPECT_EQ(gh.version_calls() + gh.calls(), 0);
  }
}

TEST(OpenPr, MissingToolIsNamedAndNothingIsPushed) {
  struct Case {
    const char* address;
    bool by_program;
    std::string text;
  };
  const Case cases[] = {
      {testing::kGitHubLikeAddress, false, "gh is not installed; install it and sign in with `gh auth login`"},
      {testing::kGitHubLikeAddress, true, "gh is not installed; install it and sign in with `gh auth login`"},
      {"git@gitlab.example:group/repo.git", false,
       "glab is not installed; install it and sign in with `glab auth login`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LayerBranch layer(c.address);
    PrOptions options;
    if (c.by_program) {
      options.program = (layer.repo.temp / "no-such-folder" / "gh-build").string();
    } else {
      // A search path on which neither tool is found.
      std::filesystem::create_directories(layer.repo.temp / "empty-bin");
      options.env = {{"PATH", (layer.repo.temp / "empty-bin").string()}};
    }
    auto opened = open_pr(layer.checkout(), {layer.branch, "main", "T", "B", false}, options);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), c.text);
    EXPECT_EQ(layer.pushed(), "");
  }
}

TEST(OpenPr, WhatTheToolAnswers) {
  struct Case {
    const char* name;
    Answer answer;
    std::string result;  // the url, "existed <url>", or the error text
  };
  const std::string exists_text =
      "a pull request for branch \"korvale/feature\" into branch \"main\" already exists:\n"
      "https://github.example/owner/repo/pull/3\n";
  const Case cases[] = {
      {"created", {.out = "https://github.example/owner/repo/pull/7\n"}, "https://github.example/owner/repo/pull/7"},
      {"exists, failing", {.err = exists_text, .code = 1}, "existed https://github.example/owner/repo/pull/3"},
      {"exists, on stdout", {.out = exists_text, .code = 1}, "existed https://github.example/owner/repo/pull/3"},
      // A success with an address is a new request, whatever else it says.
      {"exists, succeeding", {.out = exists_text}, "https://github.example/owner/repo/pull/3"},
      {"exists without address",
       {.err = "a pull request already exists\n", .code = 1},
       "gh could not open the pull request: a pull request already exists"},
      {"fails on stdout",
       {.out = "first line\n\n  second line \n", .err = " \n", .code = 1},
       "gh could not open the pull request: first line; second line"},
      {"fails silently", {.code = 1}, "gh could not open the pull request: no output"},
      {"long error",
       {.err = std::string(301, 'e'), .code = 1},
       "gh could not open the pull request: " + std::string(300, 'e') + "\u2026"},
      {"succeeds without address", {.out = "done\n"}, "gh could not open the pull request: done"},
      {"address only on stderr",
       {.err = "https://github.example/owner/repo/pull/9\n"},
       "gh could not open the pull request: https://github.example/owner/repo/pull/9"},
  };
  LayerBranch layer;
  const StandInTool gh(layer.repo.temp.path(), "gh");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gh.answer_with(c.answer);
    auto opened = open_pr(layer.checkout(), {layer.branch, "main", "T", "B", false}, gh.options());
    const std::string result =
        opened ? (opened->existed ? "existed " + opened->url : opened->url) : opened.error().text();
    EXPECT_EQ(result, c.result);
    // Pushed before the tool was asked, whatever it answered.
    EXPECT_EQ(layer.pushed(), layer.head());
  }
}

TEST(OpenPr, GitLabMergeRequestThroughGlab) {
  LayerBranch layer("git@gitlab.example:group/sub/repo.git");
  const StandInTool glab(layer.repo.temp.path(), "glab",
                         {.out = "https://gitlab.example/group/sub/repo/-/merge_requests/4\n"});
  auto opened = open_pr(layer.checkout(), {layer.branch, "main", "Title", "Body", true}, glab.options());
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(opened->url, "https://gitlab.example/group/sub/repo/-/merge_requests/4");
  EXPECT_EQ(glab.args(),
            (Args{"mr", "create", "--repo", "https://gitlab.example/group/sub/repo", "--source-branch", layer.branch,
                  "--target-branch", "main", "--title", "Title", "--description", "Body", "--yes", "--draft"}));
  EXPECT_EQ(layer.pushed(), layer.head());
}

TEST(OpenPr, ForgeAndProgramFromTheOptions) {
  // An address no forge is recognised in, with the forge given and the tool
  // named by its path.
  LayerBranch layer("https://code.example/owner/repo.git");
  const StandInTool gh(layer.repo.temp.path(), "gh", {.out = kCreated});
  PrOptions options{.program = gh.program.string(), .forge = Forge::GitHub};
  auto opened = open_pr(layer.checkout(), {layer.branch, "main", "T", "B", false}, options);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(gh.args()[2], "--repo");
  EXPECT_EQ(gh.args()[3], "code.example/owner/repo");
}

TEST(OpenPr, FailedPushStopsBeforeTheTool) {
  LayerBranch layer;
  layer.repo.must({"config", "remote.origin.pushurl", (layer.repo.temp / "gone.git").string()});
  const StandInTool gh(layer.repo.temp.path(), "gh", {.out = kCreated});
  auto opened = open_pr(layer.checkout(), {layer.branch, "main", "T", "B", false}, gh.options());
  ASSERT_FALSE(opened);
  EXPECT_TRUE(
      opened.error().text().starts_with("git push --set-upstream --end-of-options origin korvale/feature failed: "))
      << opened.error().text();
  EXPECT_EQ(gh.version_calls(), 1);
  EXPECT_EQ(gh.calls(), 0);
}

}  // namespace
}  // namespace layer_review::pr

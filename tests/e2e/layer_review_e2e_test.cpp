// A canvas's task layers from review to pull request, on a real project
// with real worktree layers, real git and the real layer review library:
// review what one layer changed and where another meets it, test the merge
// with the project's test command (passing, then naming the layer that
// breaks it), commit the layer's work and open a request for its branch.
// The push really runs, into a bare repository behind a forge-like address;
// the forge tool is a stand-in that records how it was called. No checkout
// but the scratch one moves, except the reviewed layer's own commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "layer_review/merge_test/merge_test.h"
#include "layer_review/pr/pr.h"
#include "layer_review/pr/testing/stand_in_forge.h"
#include "layer_review/review_layer.h"
#include "layer_review/snapshot/snapshot.h"
#include "layers/layers.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace pr = layer_review::pr;
using layers::manifest::LayerRecord;
using layers::testing::TestRepository;

// Twenty lines, so that two layers can change it far apart and still merge.
std::string shared_text(int changed_line = 0, const std::string& change = "") {
  std::string text;
  for (int line = 1; line <= 20; ++line) {
    text += line == changed_line ? change + "\n" : "line " + std::to_string(line) + "\n";
  }
  return text;
}

std::string must_in(const fs::path& folder, const std::vector<std::string>& args) {
  return TestRepository::must_in(folder, args);
}

// HEAD and status: what the review, the merge test and the request leave alone.
std::string checkout_state(const fs::path& folder) {
  return must_in(folder, {"rev-parse", "HEAD"}) + "\n" + must_in(folder, {"status", "--porcelain", "-uall"});
}

struct Canvas {
  TestRepository repo;
  fs::path bare = repo.temp / "bare.git";
  layers::Layers layers{repo.state, "workspace-1", "canvas-1", repo.project};

  Canvas() {
    repo.must({"config", "user.name", "Layer Author"});
    repo.must({"config", "user.email", "author@example.invalid"});
    repo.write(".korvale/layers.toml", "test = \"sh -c 'grep -q ok state.txt'\"\n");
    repo.write("state.txt", "ok\n");
    repo.write("shared.txt", shared_text());
    repo.must({"add", "-A"});
    repo.must({"commit", "-q", "-m", "Project with a test command"});
    // Fetched from a forge-like address, pushed into a bare repository here.
    must_in(repo.temp.path(), {"init", "-q", "--bare", bare.string()});
    repo.must({"remote", "add", "origin", pr::testing::kGitHubLikeAddress});
    repo.must({"config", "remote.origin.pushurl", bare.string()});
  }

  LayerRecord layer(const std::string& name) { return layers::testing::ready_layer(layers, name); }

  std::expected<layer_review::merge_test::MergeTestReport, std::string> test_merge(const std::string& id) const {
    const std::atomic<bool> stop{false};
    auto report = layer_review::merge_test::test_the_merge({layers, repo.project, id, {}, {}, {}}, stop);
    if (!report) return std::unexpected(report.error().text());
    return std::move(*report);
  }

  std::string pushed(const std::string& branch) const {
    auto out = layers::git::Git(bare).output({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
    return out && out->success ? std::string(out->stdout_text.substr(0, out->stdout_text.find('\n'))) : "";
  }
};

TEST(LayerReviewEndToEnd, ReviewTestTheMergeCommitAndOpenARequest) {
  Canvas canvas;
  const std::string project_before = checkout_state(canvas.repo.project);

  // Two layers at work, both in shared.txt but far apart, neither committed.
  const LayerRecord feature = canvas.layer("Feature");
  const fs::path feature_dir = feature.working_directory;
  test_support::write_file(feature_dir / "feature.txt", "new feature\n");
  test_support::write_file(feature_dir / "shared.txt", shared_text(2, "feature's line"));
  const LayerRecord other = canvas.layer("Other");
  const fs::path other_dir = other.working_directory;
  test_support::write_file(other_dir / "shared.txt", shared_text(19, "other's line"));
  const std::string other_before = checkout_state(other_dir);

  // The review: what Feature changed, and that Other changes shared.txt too.
  auto manifest = canvas.layers.manifest();
  ASSERT_TRUE(manifest) << manifest.error().text();
  auto review = layer_review::review_layer(*manifest, feature.id);
  ASSERT_TRUE(review) << review.error().text();
  std::vector<std::string> paths;
  for (const auto& file : review->files) paths.push_back(file.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"feature.txt", "shared.txt"}));
  ASSERT_EQ(review->overlaps.size(), 1u);
  EXPECT_EQ(review->overlaps[0].path, "shared.txt");
  EXPECT_EQ(review->overlaps[0].layers, (std::vector<std::string>{"Feature", "Other"}));
  EXPECT_FALSE(review->overlaps[0].same_lines);
  EXPECT_TRUE(review->summary.starts_with("# Review: ")) << review->summary;
  EXPECT_NE(review->summary.find("shared.txt"), std::string::npos) << review->summary;

  // The merge test passes with both layers' work merged onto Base.
  auto passed = canvas.test_merge(feature.id);
  ASSERT_TRUE(passed) << passed.error();
  EXPECT_TRUE(passed->passed) << passed->note;
  EXPECT_FALSE(passed->conflict);

  // A third layer commits a state.txt the test refuses: it is named.
  const LayerRecord breaks = canvas.layer("Breaks");
  test_support::write_file(fs::path(breaks.working_directory) / "state.txt", "bad\n");
  must_in(breaks.working_directory, {"commit", "-q", "-am", "Break the state"});
  const std::string breaks_before = checkout_state(breaks.working_directory);
  auto failed = canvas.test_merge(feature.id);
  ASSERT_TRUE(failed) << failed.error();
  EXPECT_FALSE(failed->passed);
  EXPECT_FALSE(failed->conflict);
  EXPECT_EQ(failed->headline, "✗ Breaks fails on its own, without Feature.");

  // Nothing so far moved a checkout.
  EXPECT_EQ(checkout_state(canvas.repo.project), project_before);
  EXPECT_EQ(checkout_state(other_dir), other_before);
  EXPECT_EQ(checkout_state(breaks.working_directory), breaks_before);

  // Commit the layer's work, then open its request as the workbench does.
  auto committed = layer_review::commit_all(feature_dir, "Add the feature");
  ASSERT_TRUE(committed) << committed.error().text();
  EXPECT_EQ(must_in(feature_dir, {"status", "--porcelain", "-uall"}), "");

  const pr::testing::StandInTool gh(canvas.repo.temp.path(), "gh",
                                    {.out = "https://github.example/owner/repo/pull/12\n"});
  auto remote = pr::push_remote(feature_dir, std::nullopt);
  ASSERT_TRUE(remote) << remote.error().text();
  const std::string branch = must_in(feature_dir, {"symbolic-ref", "--quiet", "--short", "HEAD"});
  const std::string base = pr::base_branch(feature_dir, canvas.repo.project, *remote);
  auto text = pr::pr_text(feature_dir, feature.base_commit_oid.value_or("HEAD"), feature.display_name);
  ASSERT_TRUE(text) << text.error().text();
  pr::PrOptions options = gh.options();
  options.remote = *remote;
  auto opened = pr::open_pr(feature_dir, {branch, base, text->title, text->body, false}, options);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, (pr::OpenedPr{"https://github.example/owner/repo/pull/12", false}));

  EXPECT_EQ(canvas.pushed(branch), *committed);
  EXPECT_EQ(gh.args(), (std::vector<std::string>{"pr", "create", "--repo", "github.example/owner/repo", "--head",
                                                 branch, "--base", "main", "--title", "Add the feature", "--body",
                                                 "- Add the feature\n\nOpened from a Korvale layer.\n"}));
  EXPECT_EQ(gh.cwd(), fs::canonical(feature_dir));

  // The project's checkout and the other layer's are as they were.
  EXPECT_EQ(checkout_state(canvas.repo.project), project_before);
  EXPECT_EQ(checkout_state(other_dir), other_before);
}

}  // namespace

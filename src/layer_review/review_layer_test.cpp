// The layer review on a real project with worktree layers made through the
// layers handle.
#include "layer_review/review_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layer_review {
namespace {

namespace fs = std::filesystem;
using layers::manifest::LayerLifecycle;
using layers::manifest::LayerRecord;
using layers::testing::TestRepository;

std::string ten_lines() {
  std::string text;
  for (int k = 1; k <= 10; ++k) text += "line " + std::to_string(k) + "\n";
  return text;
}

std::string with_line(int n, const std::string& text) {
  std::string out;
  for (int k = 1; k <= 10; ++k) out += (k == n ? text : "line " + std::to_string(k)) + "\n";
  return out;
}

class ReviewLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("shared.txt", ten_lines());
    commit(repo.project, "shared");
    fix = make("Fix login");
    docs = make("Docs");
    old = make("Old");
    gone = make("Gone");
    idle = make("Idle");

    // Fix login: line 2 edited (not committed) and a new file.
    write(fix, "shared.txt", with_line(2, "fixed"));
    write(fix, "a.txt", "a\n");
    // Docs: line 8 of the shared file committed, README edited uncommitted.
    write(docs, "shared.txt", with_line(8, "documented"));
    commit(docs.working_directory, "docs");
    write(docs, "README.md", "# app\ndocs\n");
    // Old touches the same line as Fix login, then is archived below (its
    // checkout stays on disk).
    write(old, "shared.txt", with_line(2, "old"));
    // Gone's checkout disappears.
    fs::remove_all(gone.working_directory);
    // Base gains a file after the layers were made.
    repo.write("base.txt", "b\n");
    commit(repo.project, "base gains");

    auto loaded = handle.manifest();
    ASSERT_TRUE(loaded) << loaded.error().text();
    manifest = *loaded;
    manifest.layer(old.id)->lifecycle = LayerLifecycle::Archived;
  }

  LayerRecord make(const std::string& name) {
    auto made = handle.create(name, layers::BranchChoice::managed());
    if (!made) throw std::runtime_error(made.error().text());
    return *made;
  }
  static void write(const LayerRecord& layer, const std::string& name, const std::string& text) {
    test_support::write_file(fs::path(layer.working_directory) / name, text);
  }
  static void commit(const fs::path& folder, const std::string& message) {
    TestRepository::must_in(folder, {"add", "-A"});
    TestRepository::must_in(folder, {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", message});
  }

  TestRepository repo;
  layers::Layers handle{repo.state, "w1", "c1", repo.project};
  LayerRecord fix, docs, old, gone, idle;
  layers::manifest::LayerManifest manifest;
  test_support::TempDir temp_root;
  test_support::ScopedEnv tmpdir{"TMPDIR", temp_root.path().string()};
};

TEST_F(ReviewLayer, ChangesOverlapsOtherLayersAndTheirSnapshots) {
  const std::string index_before = test_support::read_text(repo.project / ".git" / "index");
  const std::string docs_status = TestRepository::must_in(docs.working_directory, {"status", "--porcelain"});
  auto review = review_layer(manifest, fix.id);
  ASSERT_TRUE(review) << review.error().text();

  EXPECT_EQ(review->layer, "Fix login");
  EXPECT_EQ(review->base, *fix.base_commit_oid);
  EXPECT_EQ(review->files, (std::vector<FileChange>{{"a.txt", ChangeKind::Added, 1, 0, {}, true},
                                                    {"shared.txt", ChangeKind::Modified, 1, 1, {{2, 3}}, true}}));
  // Old meets on the same line but is archived: only Docs, on other lines.
  EXPECT_EQ(review->overlaps, (std::vector<Overlap>{{"shared.txt", {"Fix login", "Docs"}, false}}));

  const std::string base_name = manifest.layer("base")->display_name;
  ASSERT_EQ(review->others.size(), 2u);  // Base and Docs: not Old, Gone or Idle
  const report::OtherLayer& base = review->others[0];
  EXPECT_EQ(base.name, base_name);
  EXPECT_EQ(base.base, *fix.base_commit_oid);
  EXPECT_EQ(base.files, (std::vector<std::string>{"base.txt"}));
  EXPECT_EQ(base.snapshot, repo.must({"rev-parse", "HEAD"}));  // nothing uncommitted there
  const report::OtherLayer& other = review->others[1];
  EXPECT_EQ(other.name, "Docs");
  EXPECT_EQ(other.base, *docs.base_commit_oid);
  EXPECT_EQ(other.files, (std::vector<std::string>{"README.md", "shared.txt"}));
  ASSERT_TRUE(other.snapshot);
  EXPECT_EQ(repo.must({"diff", "--name-only", other.base, *other.snapshot}), "README.md\nshared.txt");

  EXPECT_EQ(review->summary,
            report::summary_markdown("Fix login", review->base, review->files, review->overlaps, review->others));
  EXPECT_NE(review->summary.find("- `shared.txt`: also changed in Docs, on other lines\n"), std::string::npos);

  // Nothing was written into the checkouts, their indexes or the temp folder.
  EXPECT_EQ(test_support::read_text(repo.project / ".git" / "index"), index_before);
  EXPECT_EQ(TestRepository::must_in(docs.working_directory, {"status", "--porcelain"}), docs_status);
  EXPECT_TRUE(test_support::names_in(temp_root.path()).empty());
}

TEST_F(ReviewLayer, RefusalsAndTheReviewedLayersOwnGitFailure) {
  for (const std::string id : {"base", "0123456789abcdef0123456789abcdef"}) {
    auto refused = review_layer(manifest, id);
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().text(), "only a layer (not Base) can be reviewed");
  }
  auto copy = manifest;
  copy.layer(fix.id)->base_commit_oid.reset();
  auto no_base = review_layer(copy, fix.id);
  ASSERT_FALSE(no_base);
  EXPECT_EQ(no_base.error(), layers::LayerError::message("this layer has no base commit"));

  auto broken = review_layer(manifest, gone.id);
  ASSERT_FALSE(broken);
  ASSERT_TRUE(std::holds_alternative<layers::git::GitError>(broken.error().value));
  EXPECT_TRUE(broken.error().text().starts_with("git diff ")) << broken.error().text();
}

TEST_F(ReviewLayer, ALayerWithoutChangesAndBaseWithoutNews) {
  // Only Idle and Base, Base reviewed against Idle's own base: Base gained
  // base.txt, Idle changed nothing.
  auto review = review_layer(manifest, idle.id);
  ASSERT_TRUE(review) << review.error().text();
  EXPECT_TRUE(review->files.empty());
  EXPECT_TRUE(review->overlaps.empty());
  EXPECT_EQ(review->summary, "# Review: Idle\n\nNo changes since the base commit `" +
                                 report::short_id(*idle.base_commit_oid, 7) + "` yet.\n");
  // Two other layers change shared.txt; Idle leaves it alone: no overlap.
  std::vector<std::string> others;
  for (const auto& other : review->others) others.push_back(other.name);
  EXPECT_EQ(others, (std::vector<std::string>{manifest.layer("base")->display_name, "Fix login", "Docs"}));
}

// Base's own uncommitted edit on the layer's line: the review warns of the
// conflict, and says that the merge test (which takes Base as committed)
// leaves that edit out, so the two texts tell one story.
TEST_F(ReviewLayer, ACollisionWithBasesUncommittedWorkSaysTheMergeTestLeavesItOut) {
  test_support::write_file(repo.project / "shared.txt", with_line(2, "base edit"));
  auto review = review_layer(manifest, fix.id);
  ASSERT_TRUE(review) << review.error().text();
  const std::string base_name = manifest.layer("base")->display_name;
  ASSERT_FALSE(review->overlaps.empty());
  EXPECT_EQ(review->overlaps[0].path, "shared.txt");
  EXPECT_TRUE(review->overlaps[0].same_lines);
  const std::string said = "\n" + base_name + "'s side of `shared.txt` holds work not committed yet. Test the merge "
                           "takes " + base_name + " as committed, so it leaves that work out until it is committed in " +
                           base_name + ".\n\n## Changes, riskiest first";
  EXPECT_NE(review->summary.find("merging will likely conflict\n"), std::string::npos) << review->summary;
  EXPECT_NE(review->summary.find(said), std::string::npos) << review->summary;

  // Committed in Base, the sentence goes: the merge test sees that work.
  commit(repo.project, "base edit");
  auto again = review_layer(manifest, fix.id);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->summary.find("holds work not committed yet"), std::string::npos) << again->summary;
}

}  // namespace
}  // namespace layer_review

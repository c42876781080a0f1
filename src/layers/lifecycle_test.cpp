// The layer operations on real repositories: worktrees and branches are
// checked with git itself, the manifest through the handle and on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "layers/layers.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using manifest::CreationEvidence;
using manifest::LayerLifecycle;
using manifest::LayerRecord;
using testing::TestRepository;

// Every handle made here from one repository gets the same state folder, ids and project, so a
// second handle sees the layers the first one made.
Layers handle(const TestRepository& repo) { return Layers(repo.state, "w1", "c1", repo.project); }

// Loads the manifest afresh and returns the record by value, since the loaded copy ends with this
// call. An unreadable manifest or an unknown id gives a default record, so a comparison with a
// made layer fails instead of dereferencing null.
LayerRecord stored(const Layers& layers, const std::string& id) {
  auto manifest = layers.manifest();
  if (!manifest || manifest->layer(id) == nullptr) return {};
  return *manifest->layer(id);
}

TEST(LayerCreate, ManagedBranchWorktreeAndRecord) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto made = layers.create("  Fix login ", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_TRUE(std::regex_match(made->id, std::regex("[0-9a-f]{32}"))) << made->id;
  // The branch joins the prefix, the slug of the trimmed name and the first 8 digits of the id.
  // The id part keeps two layers of the same name on different branches.
  EXPECT_EQ(made->source_branch_name, "korvale/fix-login-" + made->id.substr(0, 8));
  EXPECT_EQ(made->display_name, "Fix login");
  EXPECT_EQ(made->source_layer_id, "base");
  // No layer is active but the base, so the new branch starts at the commit the project itself has
  // checked out.
  EXPECT_EQ(made->base_commit_oid, repo.must({"rev-parse", "HEAD"}));
  EXPECT_EQ(made->base_branch_name, "main");
  EXPECT_TRUE(made->managed_branch);
  EXPECT_EQ(made->creation_order, 1u);
  EXPECT_EQ(fs::path(made->working_directory), layers.root / "checkouts" / "fix-login");
  EXPECT_EQ(made->lifecycle, LayerLifecycle::Available);
  EXPECT_EQ(stored(layers, made->id), *made);
  EXPECT_NE(test_support::read_text(layers.manifest_path()).find(R"("lifecycle": "available")"), std::string::npos);
  EXPECT_EQ(layers.manifest()->active_layer_id, "base");  // create does not switch

  // Git lists the main checkout first, then the linked worktrees, so the order of this comparison
  // matters.
  EXPECT_EQ(repo.worktrees(), (std::vector<std::string>{repo.project.string(), made->working_directory}));
  EXPECT_NE(repo.must({"worktree", "list", "--porcelain"}).find("branch refs/heads/" + *made->source_branch_name),
            std::string::npos);
  EXPECT_TRUE(repo.has_branch(*made->source_branch_name));

  // Work in the layer leaves the main checkout clean.
  test_support::write_file(fs::path(made->working_directory) / "login.txt", "fixed\n");
  // Empty porcelain output means no changed or untracked files. A checkout placed inside the
  // project without being ignored would show up here as untracked.
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");
  EXPECT_NE(TestRepository::must_in(made->working_directory, {"status", "--porcelain"}), "");

  // The next layer counts on from the largest creation order.
  auto second = layers.create("Fix login", BranchChoice::managed());
  ASSERT_TRUE(second) << second.error().text();
  // The base record holds order 0 and the first layer 1, so the largest so far plus one is 2. Both
  // names give the slug fix-login, and only the id part tells the two branches apart.
  EXPECT_EQ(second->creation_order, 2u);
  EXPECT_NE(second->source_branch_name, made->source_branch_name);
}

TEST(LayerCreate, ExistingAndNewBranches) {
  TestRepository repo;
  repo.must({"branch", "topic"});
  const Layers layers = handle(repo);
  auto existing = layers.create("Topic", BranchChoice::existing("topic"));
  ASSERT_TRUE(existing) << existing.error().text();
  EXPECT_EQ(existing->source_branch_name, "topic");
  // A branch that was there before the layer is not marked as managed. One made for the layer is,
  // even under a name the user chose, as feature/x shows below.
  EXPECT_FALSE(existing->managed_branch);
  EXPECT_EQ(TestRepository::must_in(existing->working_directory, {"symbolic-ref", "--short", "HEAD"}), "topic");

  auto fresh = layers.create("Fresh", BranchChoice::fresh("feature/x"));
  ASSERT_TRUE(fresh) << fresh.error().text();
  EXPECT_TRUE(fresh->managed_branch);
  EXPECT_TRUE(repo.has_branch("feature/x"));
  // The lookup ignores white space around the name, so the padded form finds feature/x.
  EXPECT_TRUE(layers.branch_exists(" feature/x "));
  EXPECT_FALSE(layers.branch_exists("feature/y"));
}

TEST(LayerCreate, StartsFromTheActiveAvailableLayer) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto first = layers.create("First", BranchChoice::managed());
  ASSERT_TRUE(first) << first.error().text();
  // An empty commit puts the first layer one commit ahead of the project, so the two possible
  // starting points have different ids and the checks below can tell them apart. The identity is
  // given on the command line so that the commit does not depend on the machine's git settings.
  TestRepository::must_in(first->working_directory,
                          {"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "more"});
  ASSERT_TRUE(layers.switch_to(first->id));
  auto second = layers.create("Second", BranchChoice::managed());
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->base_commit_oid, TestRepository::must_in(first->working_directory, {"rev-parse", "HEAD"}));
  EXPECT_NE(second->base_commit_oid, repo.must({"rev-parse", "HEAD"}));
  EXPECT_EQ(second->source_layer_id, first->id);
  // The base branch stays main although the commit came from the first layer, whose own checkout
  // is on a korvale/ branch.
  EXPECT_EQ(second->base_branch_name, "main");
}

TEST(LayerCreate, NoBaseBranchOnADetachedOrManagedHead) {
  TestRepository repo;
  const Layers layers = handle(repo);
  repo.must({"checkout", "-q", "--detach"});
  auto detached = layers.create("One", BranchChoice::managed());
  ASSERT_TRUE(detached) << detached.error().text();
  EXPECT_FALSE(detached->base_branch_name);
  // No layer made this branch. It is checked out in the project by hand, so its korvale/ name
  // alone keeps it from being recorded as a base branch.
  repo.must({"checkout", "-q", "-b", "korvale/something"});
  auto managed = layers.create("Two", BranchChoice::managed());
  ASSERT_TRUE(managed) << managed.error().text();
  EXPECT_FALSE(managed->base_branch_name);
}

TEST(LayerCreate, Refusals) {
  TestRepository repo;
  repo.must({"branch", "taken"});
  TestRepository empty(false);
  test_support::TempDir plain;
  // One refused create: the project and flags set up the handle, name and branch go to create, and
  // text is the whole expected message. The flags come last with defaults, so only the remote rows
  // have to name them.
  struct Case {
    std::string what;
    std::filesystem::path project;
    std::string name;
    BranchChoice branch;
    std::string text;
    bool remote_workspace = false;
    bool remote_agents = false;
  };
  // The first letter takes two bytes in UTF-8, so this is 121 characters in 122 bytes. Cutting the
  // last byte, as the end of this test does, leaves 120 characters in 121 bytes, which a limit
  // counted in bytes would refuse.
  const std::string long_name = "é" + std::string(120, 'a');
  const Case cases[] = {
      {"blank name", repo.project, " \t ", {}, "a layer needs a name"},
      {"121 characters", repo.project, long_name, {}, "layer names must be 120 characters or fewer"},
      {"remote workspace", repo.project, "x", {}, "Layers are not available on a remote workspace yet", true},
      {"remote agents", repo.project, "x", {}, "Layers are not available on a canvas with remote agents yet", false,
       true},
      {"no repository", plain.path(), "x", {}, "This project is not a git repository, so it cannot have layers"},
      {"missing folder", plain / "gone", "x", {}, "This project is not a git repository, so it cannot have layers"},
      {"no commits", empty.project, "x", {}, "This repository has no commits yet"},
      {"no such branch", repo.project, "x", BranchChoice::existing("nope"), "there is no branch named nope"},
      {"bad branch name", repo.project, "x", BranchChoice::fresh("a..b"), "a..b is not a valid branch name"},
      {"branch exists", repo.project, "x", BranchChoice::fresh("taken"), "a branch named taken already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layers layers(repo.state, "w1", "c1", c.project);
    layers.remote_workspace = c.remote_workspace;
    layers.remote_agents = c.remote_agents;
    auto made = layers.create(c.name, c.branch);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), LayerError::message(c.text)) << made.error().text();
    // A refusal comes before anything is recorded: there is no manifest afterwards, not even one
    // holding a failed layer. This differs from a failure in the git step, which leaves a Failed
    // record behind.
    EXPECT_FALSE(fs::exists(layers.manifest_path()));
  }
  EXPECT_EQ(repo.worktrees().size(), 1u);
  // 120 characters, the non-ASCII one counting once, is fine.
  auto longest = handle(repo).create(long_name.substr(0, long_name.size() - 1), BranchChoice::managed());
  ASSERT_TRUE(longest) << longest.error().text();
}

TEST(LayerCreate, ABranchCheckedOutInTheProjectFailsWithoutEvidence) {
  TestRepository repo;
  const Layers layers = handle(repo);
  // Git will not check out a branch in a second worktree while another one has it, and the project
  // is on main. The name passes the checks made up front, so the failure comes only once the layer
  // has been recorded.
  auto made = layers.create("Main again", BranchChoice::existing("main"));
  ASSERT_FALSE(made);
  auto manifest = layers.manifest();
  ASSERT_TRUE(manifest);
  // The base record and the failed layer: a create that fails at this stage keeps its record, with
  // the reason in it.
  ASSERT_EQ(manifest->layers.size(), 2u);
  const LayerRecord& failed = manifest->layers[1];
  EXPECT_EQ(failed.lifecycle, LayerLifecycle::Failed);
  ASSERT_TRUE(failed.last_failure);
  EXPECT_EQ(failed.last_failure->operation, manifest::LayerOperation::CreateWorktree);
  // The caller and the stored record get the same words, so the reason can still be shown after a
  // reload.
  EXPECT_EQ(made.error().text(), failed.last_failure->public_message);
  EXPECT_NE(failed.last_failure->public_message.find("main"), std::string::npos) << failed.last_failure->public_message;
  // Evidence tells what a failed create left behind. Here the branch was there already and no
  // worktree was made, so there is none.
  EXPECT_FALSE(failed.last_failure->creation_evidence);
}

TEST(LayerCreate, AFolderThatCannotBeMadeFailsTheCheckout) {
  TestRepository repo;
  const Layers layers = handle(repo);
  // A plain file at the path of the checkouts folder makes creating any directory below it fail.
  test_support::write_file(layers.root / "checkouts", "a file where the folder goes");
  auto made = layers.create("Blocked", BranchChoice::managed());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().text().starts_with("could not create the layer's directory: ")) << made.error().text();
  // The record is copied out because the loaded manifest is a temporary that ends with this
  // statement; a reference into it would dangle.
  const LayerRecord failed = layers.manifest()->layers.back();
  EXPECT_EQ(failed.lifecycle, LayerLifecycle::Failed);
  EXPECT_FALSE(failed.last_failure->creation_evidence);
  // The directory is made before the branch, so this failure leaves no branch to clean up and no
  // evidence to record.
  EXPECT_FALSE(repo.has_branch(*failed.source_branch_name));
}

// Named after the layer, so that an agent's banner (which shows its folder)
// says which layer it is in; counted up past what exists.
TEST(LayerCheckoutFolder, NamedAfterTheLayerAndCountedUpPastWhatExists) {
  test_support::TempDir temp;
  // Neither the state folder nor the project exists: choosing a folder name needs no repository,
  // only a look at which paths are taken.
  Layers layers(temp / "state", "w1", "c1", temp / "shop");
  EXPECT_EQ(layers.new_checkout_dir("Fix login"), layers.root / "checkouts" / "fix-login");
  layers.beside_project = true;
  EXPECT_EQ(layers.new_checkout_dir("Fix login"), temp / "shop-layers" / "fix-login");
  fs::create_directories(temp / "shop-layers" / "fix-login");
  // A plain file takes a name just as a directory does. With fix-login a directory and fix-login-2
  // a file, the first free name is fix-login-3.
  test_support::write_file(temp / "shop-layers" / "fix-login-2", "");
  EXPECT_EQ(layers.new_checkout_dir("Fix login"), temp / "shop-layers" / "fix-login-3");
  EXPECT_EQ(layers.new_checkout_dir("!!!"), temp / "shop-layers" / "layer");
  EXPECT_EQ(layers.new_checkout_dir("Merge test"), temp / "shop-layers" / "layer-merge-test")
      << "never where the merge test's scratch checkout goes";
  // The remote flag wins over beside_project, which is still set: the folder goes back under the
  // layer root, and counting there starts again from the bare name.
  layers.remote_workspace = true;
  EXPECT_EQ(layers.new_checkout_dir("Fix login"), layers.root / "checkouts" / "fix-login");
  fs::create_directories(layers.root / "checkouts" / "fix-login");
  EXPECT_EQ(layers.new_checkout_dir("Fix login"), layers.root / "checkouts" / "fix-login-2");
}

TEST(LayerSlug, Table) {
  // Letters are lowered, each run of other characters becomes one dash, and dashes at the ends go.
  // Non-ASCII letters count as other characters, so the leading one vanishes and the inner one
  // turns into a dash. In the last row the cut at 80 falls just after the dash, which is then
  // dropped too, leaving 79 characters.
  const std::pair<std::string, std::string> cases[] = {
      {"Fix the Login Page!", "fix-the-login-page"},
      {"Ünïcode", "n-code"},
      {"!!!", "layer"},
      {"", "layer"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {"  a  --  b  ", "a-b"},
      {"Release 2.0", "release-2-0"},
      {std::string(79, 'a') + "-b", std::string(79, 'a')},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(slug(name), expected) << name;
}

TEST(LayerSwitch, OnlyAvailableLayersAndBase) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto made = layers.create("One", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  ASSERT_TRUE(layers.switch_to(made->id));
  EXPECT_EQ(layers.manifest()->active_layer_id, made->id);
  EXPECT_EQ(layers.manifest()->active()->working_directory, made->working_directory);
  EXPECT_EQ(layers.switch_to("nope"), std::unexpected(LayerError::message("that layer does not exist")));
  // Creating on main fails because the project has it checked out, which is a cheap way to get a
  // Failed layer to switch to.
  ASSERT_FALSE(layers.create("Main", BranchChoice::existing("main")));
  const std::string failed = layers.manifest()->layers.back().id;
  EXPECT_EQ(layers.switch_to(failed), std::unexpected(LayerError::message("only an available layer can be shown")));
  // Neither refused switch has moved the active id.
  EXPECT_EQ(layers.manifest()->active_layer_id, made->id);
  ASSERT_TRUE(layers.switch_to("base"));
  EXPECT_EQ(layers.manifest()->active_layer_id, "base");
}

// A create on one thread and switches on another: no record and no switch
// is lost, since each load-change-save holds the folder lock.
TEST(LayerSwitch, ConcurrentWithCreateLosesNothing) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto first = layers.create("First", BranchChoice::managed());
  ASSERT_TRUE(first) << first.error().text();
  std::thread creator([&layers] {
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(layers.create("More " + std::to_string(k), BranchChoice::managed()));
  });
  // The last round has k = 19, which is odd, so the final switch is to base. The checks in this
  // loop do not return early, since leaving the test before the join would destroy a running
  // thread and end the process.
  for (int k = 0; k < 20; ++k) EXPECT_TRUE(layers.switch_to(k % 2 == 0 ? first->id : "base"));
  creator.join();
  auto manifest = layers.manifest();
  ASSERT_TRUE(manifest);
  // The base, First and the three made on the other thread. Git also lists five checkouts: the
  // project and four worktrees.
  EXPECT_EQ(manifest->layers.size(), 5u);
  EXPECT_EQ(manifest->active_layer_id, "base");
  for (const LayerRecord& record : manifest->layers) EXPECT_EQ(record.lifecycle, LayerLifecycle::Available);
  EXPECT_EQ(repo.worktrees().size(), 5u);
}

TEST(LayerManifestOnDisk, ACorruptManifestIsMovedAsideAndTheWorktreesStay) {
  TestRepository repo;
  const Layers layers = handle(repo);
  auto made = layers.create("Keep me", BranchChoice::managed());
  ASSERT_TRUE(made) << made.error().text();
  // The text stops in the middle of a value, as a half-written file would.
  test_support::write_file(layers.manifest_path(), "{\"schema_version\": 1, \"owner\": tru");
  // The first load moves the bad file aside and reports the new name. The next load finds no
  // manifest and starts a fresh one, so the error is seen once.
  auto loaded = layers.manifest();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().text().find("kept as manifest.json.unreadable-"), std::string::npos)
      << loaded.error().text();
  // An operation meeting it fails the same way and changes nothing.
  EXPECT_TRUE(layers.manifest());  // now fresh
  EXPECT_EQ(repo.worktrees(), (std::vector<std::string>{repo.project.string(), made->working_directory}));
  EXPECT_TRUE(fs::is_directory(made->working_directory));
  EXPECT_TRUE(repo.has_branch(*made->source_branch_name));
}

}  // namespace
}  // namespace layers

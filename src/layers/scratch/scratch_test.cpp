/*
 * Tests a canvas's scratch checkout from its stored record to the git worktree on disk and the
 * sweep that removes it. The first tests pin the text of "merge-test.json" and what happens to a
 * file that cannot be read. The later ones build repositories, let a layers handle choose and
 * record a place, and then check both the folder and git's own list of worktrees. A recorded path
 * and a matching worktree are both needed before a folder counts as the canvas's own, so several
 * tests set up one without the other.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "layers/layers.h"
#include "layers/scratch/scratch.h"
#include "layers/testing/test_repository.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using scratch::MergeTestState;
using scratch::WaitingNote;
using test_support::read_text;
using test_support::write_file;
using testing::TestRepository;

const WaitingNote kNote{"0123456789abcdef0123456789abcdef", "Merge test", "all green"};

TEST(MergeTestStateFile, ReaderTable) {
  struct Case {
    std::string text;
    std::optional<MergeTestState> state;  // nothing: refused
  };
  // The empty object gives the default state, but the empty array is refused: the positional form
  // has to bring its elements, while an object may leave both members out.
  const Case cases[] = {
      {R"({"path": null, "waiting": [{"layer_id": "0123456789abcdef0123456789abcdef", "title": "Merge test", "text": "all green"}]})",
       MergeTestState{std::nullopt, {kNote}}},
      {R"({"path": "/s/checkouts/merge-test", "extra": 1})", MergeTestState{"/s/checkouts/merge-test", {}}},
      {R"({})", MergeTestState{}},
      {R"(["/p", [["0123456789abcdef0123456789abcdef", "Merge test", "all green"]]])", MergeTestState{"/p", {kNote}}},
      {R"({"waiting": [{"layer_id": "a", "text": "x"}]})", std::nullopt},
      {R"({"path": "/a", "path": "/b"})", std::nullopt},
      {R"({"path": "/a"} x)", std::nullopt},
      {R"({"path": 3})", std::nullopt},
      {R"([])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto state = scratch::parse_state(c.text);
    if (c.state) {
      // Stops the test here on a refusal, since the next line dereferences the result.
      ASSERT_TRUE(state) << c.text << ": " << state.error().text();
      EXPECT_EQ(*state, *c.state) << c.text;
    } else {
      EXPECT_FALSE(state) << c.text;
    }
  }
}

TEST(MergeTestStateFile, WriterForm) {
  EXPECT_EQ(scratch::write_state({}), "{\n  \"path\": null,\n  \"waiting\": []\n}");
  const MergeTestState full{"/s/m", {kNote}};
  EXPECT_EQ(
      scratch::write_state(full),
      "{\n  \"path\": \"/s/m\",\n  \"waiting\": [\n    {\n      \"layer_id\": \"0123456789abcdef0123456789abcdef\",\n"
      "      \"title\": \"Merge test\",\n      \"text\": \"all green\"\n    }\n  ]\n}");
  // Holds only while the reader and the writer agree on every member, as the comparison covers the
  // path and each note in order.
  EXPECT_EQ(scratch::parse_state(scratch::write_state(full)), full);
}

// The workspace id is fixed, so two handles on one repository differ by canvas id alone. Each call
// builds a new handle, and what two of them share is on disk.
Layers handle(const TestRepository& repo, std::string canvas = "c1") {
  return Layers(repo.state, "w1", std::move(canvas), repo.project);
}

TEST(MergeTestStateFile, AFileThatCannotBeReadIsMovedAsideNotSavedOver) {
  TestRepository repo;
  const Layers layers = handle(repo);
  // Reading a missing state returns before the folder's lock is taken, so asking for it must not
  // create the canvas's folder.
  EXPECT_EQ(layers.merge_test_state(), MergeTestState{});
  EXPECT_FALSE(fs::exists(layers.root));

  // The note has neither a layer id nor a text, so the reader refuses the whole document,
  // including its well-formed path.
  write_file(layers.root / "merge-test.json", R"({"path": "/kept", "waiting": [{"title": "no layer"}]})");
  EXPECT_EQ(layers.merge_test_state(), MergeTestState{});
  EXPECT_FALSE(fs::exists(layers.root / "merge-test.json"));
  std::vector<std::string> aside;
  // The name of the moved file continues after this prefix, so it is searched for rather than
  // spelled out.
  for (const std::string& name : test_support::names_in(layers.root)) {
    if (name.starts_with("merge-test.json.unreadable-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(layers.root / aside[0]), R"({"path": "/kept", "waiting": [{"title": "no layer"}]})");

  ASSERT_TRUE(layers.save_merge_test_state({"/new", {kNote}}));
  EXPECT_EQ(layers.merge_test_state(), (MergeTestState{"/new", {kNote}}));
  // The save has to write a new file under the usual name and leave the one set aside byte for
  // byte as it was.
  EXPECT_EQ(read_text(layers.root / aside[0]), R"({"path": "/kept", "waiting": [{"title": "no layer"}]})");

  // The byte 0xff cannot occur in UTF-8. The save checks the path before it writes, so the state
  // stored earlier, "/new", is still there afterwards.
  auto refused = layers.save_merge_test_state({std::string("/bad\xff"), {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LayerError::save("path contains invalid UTF-8 characters"));
  EXPECT_EQ(layers.merge_test_state().path, "/new");
}

TEST(ScratchPlace, ChosenOnceAndKept) {
  TestRepository repo;
  Layers layers = handle(repo);
  auto place = layers.scratch_path();
  ASSERT_TRUE(place) << place.error().text();
  EXPECT_EQ(*place, layers.root / "checkouts" / "merge-test");
  // Choosing a place records it and creates nothing there; the folder comes with the checkout.
  EXPECT_FALSE(fs::exists(*place));
  EXPECT_EQ(read_text(layers.root / "merge-test.json"),
            "{\n  \"path\": \"" + place->string() + "\",\n  \"waiting\": []\n}");
  // The recorded place wins over the setting: turning this on later must not move a scratch that
  // already has its place.
  layers.beside_project = true;
  EXPECT_EQ(layers.scratch_path(), *place);

  Layers beside = handle(repo, "c2");
  beside.beside_project = true;
  // Outside the canvas's own folder the name has to carry the canvas id, here "c2", to keep
  // canvases of one project apart.
  EXPECT_EQ(beside.scratch_path(), repo.temp / "project-layers" / "merge-test-c2");

  // A project at the root of the file system has no folder beside it, so the place falls back to
  // the canvas's own folder. A remote workspace does the same below.
  Layers at_root(repo.state, "w1", "c3", "/");
  at_root.beside_project = true;
  EXPECT_EQ(at_root.scratch_path(), at_root.root / "checkouts" / "merge-test");
  Layers remote = handle(repo, "c4");
  remote.beside_project = true;
  remote.remote_workspace = true;
  EXPECT_EQ(remote.scratch_path(), remote.root / "checkouts" / "merge-test");
}

// A repository with two commits, an ignore rule and a hook that leaves a
// mark when it runs.
struct HookedRepository : TestRepository {
  std::string first;
  std::string second;
  // Built from `temp` of the base class, which is complete before this member is initialised.
  fs::path mark = temp / "hook-ran";
  HookedRepository() {
    write(".gitignore", "ignored.txt\nnode_modules/\n");
    must({"add", "-A"});
    must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "ignore"});
    first = must({"rev-parse", "HEAD"});
    write("second.txt", "two\n");
    must({"add", "-A"});
    must({"-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "-m", "second"});
    second = must({"rev-parse", "HEAD"});
    // Installed after the last commit of the constructor; earlier, the set-up's own git commands
    // would leave the mark and spoil the check that it is absent.
    for (const char* hook : {"post-checkout", "pre-commit", "reference-transaction"}) {
      const fs::path file = project / ".git/hooks" / hook;
      // Each hook appends its own name, so the mark tells which of them ran. Git skips a hook that
      // is not executable, hence the mode set next.
      write_file(file, "#!/bin/sh\necho " + std::string(hook) + " >> '" + mark.string() + "'\n");
      ::chmod(file.c_str(), 0755);
    }
  }
};

TEST(ScratchCheckout, DetachedAtTheCommitCleanedAndHooksOff) {
  HookedRepository repo;
  const Layers layers = handle(repo);
  auto place = layers.scratch_checkout(repo.first);
  ASSERT_TRUE(place) << place.error().text();
  EXPECT_EQ(TestRepository::must_in(*place, {"rev-parse", "HEAD"}), repo.first);
  // The command fails when HEAD is not a symbolic reference, which is how a detached HEAD shows.
  EXPECT_FALSE(git::Git(*place).ok({"symbolic-ref", "-q", "HEAD"}));
  EXPECT_FALSE(fs::exists(*place / "second.txt"));
  EXPECT_TRUE(layers.is_our_scratch(*place));
  // Two entries: the project's main checkout and the scratch.
  EXPECT_EQ(repo.worktrees().size(), 2u);

  // Two untracked entries, two ignored ones and a changed tracked file. The next checkout must
  // remove the first pair, keep the second, which the ignore rules of the first commit cover, and
  // restore "README.md".
  write_file(*place / "untracked.txt", "x");
  write_file(*place / "scratch-dir/file.txt", "x");
  write_file(*place / "ignored.txt", "kept");
  write_file(*place / "node_modules/pkg/index.js", "kept");
  write_file(*place / "README.md", "changed");

  auto again = layers.scratch_checkout(repo.second);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *place);
  EXPECT_EQ(TestRepository::must_in(*place, {"rev-parse", "HEAD"}), repo.second);
  EXPECT_EQ(read_text(*place / "README.md"), "# app\n");
  EXPECT_TRUE(fs::exists(*place / "second.txt"));
  EXPECT_FALSE(fs::exists(*place / "untracked.txt"));
  EXPECT_FALSE(fs::exists(*place / "scratch-dir"));
  EXPECT_EQ(read_text(*place / "ignored.txt"), "kept");
  EXPECT_EQ(read_text(*place / "node_modules/pkg/index.js"), "kept");
  // Empty although the ignored files are still there, because this form of status does not list
  // them.
  EXPECT_TRUE(TestRepository::must_in(*place, {"status", "--porcelain"}).empty());
  EXPECT_EQ(repo.must({"status", "--porcelain"}), "");

  // None of the project's hooks ran for the scratch; they do run for git
  // commands of the project's own.
  EXPECT_FALSE(fs::exists(repo.mark)) << read_text(repo.mark);
  // Shows that the hooks work at all; without it, a missing mark could also mean that they were
  // never set up properly.
  repo.must({"worktree", "add", "-q", "--detach", (repo.temp / "plain").string(), repo.first});
  EXPECT_NE(read_text(repo.mark).find("post-checkout"), std::string::npos);
}

TEST(ScratchCheckout, RemovedThenMadeAgainAtTheSamePlace) {
  HookedRepository repo;
  const Layers layers = handle(repo);
  auto place = layers.scratch_checkout(repo.first);
  ASSERT_TRUE(place) << place.error().text();
  ASSERT_TRUE(layers.remove_scratch());
  EXPECT_FALSE(fs::exists(*place));
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
  // Removal takes the folder and git's entry but keeps the recorded path, which is why the next
  // checkout lands in the same place.
  EXPECT_EQ(layers.merge_test_state().path, place->string());

  // A result that holds an error never equals a path, so this comparison also checks that the
  // checkout succeeded.
  ASSERT_EQ(layers.scratch_checkout(repo.second), *place);
  // A folder deleted behind git's back: its stale record goes too.
  fs::remove_all(*place);
  ASSERT_TRUE(layers.remove_scratch());
  EXPECT_EQ(repo.worktrees(), std::vector<std::string>{repo.project.string()});
  EXPECT_TRUE(test_support::names_in(repo.project / ".git/worktrees").empty());

  // A commit that does not exist: the refresh fails, the scratch is made
  // anew and adding it fails as git's error; a good commit works again.
  ASSERT_EQ(layers.scratch_checkout(repo.first), *place);
  auto bad = layers.scratch_checkout("0000000000000000000000000000000000000000");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(std::holds_alternative<git::GitError>(bad.error().value)) << bad.error().text();
  // The failed attempt must leave no half-made folder, or the good commit on the next line would
  // find something in its way.
  EXPECT_FALSE(fs::exists(*place));
  EXPECT_EQ(layers.scratch_checkout(repo.second), *place);
  // Text with a leading dash would reach git as an option, so it must not pass as a commit.
  EXPECT_FALSE(layers.scratch_checkout("--orphan"));
}

TEST(ScratchCheckout, AForeignFolderInTheWayIsLeftAlone) {
  HookedRepository repo;
  const Layers layers = handle(repo);
  auto place = layers.scratch_path();
  ASSERT_TRUE(place);
  // The place is recorded but still empty, so writing a file there gives a folder at the right
  // path that is no worktree.
  write_file(*place / "mine.txt", "user's");
  const std::string in_the_way = place->string() + " is in the way of the merge test's checkout; move or delete it";
  EXPECT_EQ(layers.scratch_checkout(repo.first), std::unexpected(LayerError::message(in_the_way)));
  EXPECT_EQ(layers.remove_scratch(),
            std::unexpected(
                LayerError::message(place->string() + " is not the merge test's checkout; Korvale left it alone")));
  EXPECT_EQ(read_text(*place / "mine.txt"), "user's");

  // A worktree of another project is not ours either.
  fs::remove_all(*place);
  TestRepository other;
  // Now the recorded path holds a real worktree, only of the wrong repository. Neither the path
  // nor the shape of the folder is enough to claim it.
  other.must({"worktree", "add", "-q", "--detach", place->string()});
  EXPECT_FALSE(layers.is_our_scratch(*place));
  EXPECT_EQ(layers.scratch_checkout(repo.first), std::unexpected(LayerError::message(in_the_way)));
  // The other project still has its main checkout and this worktree, so the refusal did not
  // unregister it.
  EXPECT_EQ(other.worktrees().size(), 2u);
  // Nor the project's main checkout, whose ".git" is a folder.
  ASSERT_TRUE(layers.save_merge_test_state({repo.project.string(), {}}));
  EXPECT_FALSE(layers.is_our_scratch(repo.project));
}

TEST(ScratchSweep, DropsScratchesInsideTheDataFolderOnly) {
  HookedRepository repo;
  // Uses EXPECT throughout because ASSERT needs a function that returns nothing, and this one
  // returns the handle.
  auto make_canvas = [&](const std::string& canvas, bool beside) {
    Layers layers = handle(repo, canvas);
    layers.beside_project = beside;
    // The sweep learns the project's folder from the saved manifest and passes over a canvas
    // without one.
    auto manifest = layers.manifest();
    EXPECT_TRUE(manifest && layers.save(*manifest));
    EXPECT_TRUE(layers.scratch_checkout(repo.first));
    // Read back before the note is added, so that saving keeps the path which the checkout has
    // just recorded.
    auto state = layers.merge_test_state();
    state.waiting.push_back(kNote);
    EXPECT_TRUE(layers.save_merge_test_state(state));
    return layers;
  };
  const Layers inside = make_canvas("c1", false);
  const Layers beside = make_canvas("c2", true);
  const Layers broken = make_canvas("c3", false);
  // With the manifest unreadable the sweep cannot tell which project the checkout belongs to, so
  // it has to leave folder and record alone even inside the data folder.
  write_file(broken.manifest_path(), "{ not a manifest");
  // The places are read before the sweep, which clears the record of the first canvas.
  const fs::path inside_place = *inside.merge_test_state().path;
  const fs::path beside_place = *beside.merge_test_state().path;
  const fs::path broken_place = *broken.merge_test_state().path;

  scratch::drop_scratches(repo.state);

  EXPECT_FALSE(fs::exists(inside_place));
  EXPECT_EQ(inside.merge_test_state(), (MergeTestState{std::nullopt, {kNote}}));
  EXPECT_TRUE(fs::exists(beside_place / ".git"));
  EXPECT_EQ(beside.merge_test_state().path, beside_place.string());
  EXPECT_TRUE(fs::exists(broken_place / ".git"));
  EXPECT_EQ(broken.merge_test_state().path, broken_place.string());
  const std::vector<std::string> left = repo.worktrees();
  EXPECT_EQ(std::count(left.begin(), left.end(), inside_place.string()), 0);
  // The main checkout, the one beside the project and the one with the broken manifest remain: 3
  // of 4.
  EXPECT_EQ(left.size(), 3u);

  // A folder that does not exist lists as empty, so the call does nothing and must not throw.
  scratch::drop_scratches(repo.temp / "no-such-state");
}

TEST(ScratchPaths, NormAndSamePath) {
  EXPECT_EQ(scratch::norm("C:\\work\\app\\"), "C:/work/app");
  EXPECT_EQ(scratch::norm("\\\\?\\C:\\x"), "C:/x");
  EXPECT_EQ(scratch::norm("/a/b//"), "/a/b");
  // Neither path exists, so this goes through the text comparison, where the trailing slash is
  // dropped.
  EXPECT_TRUE(scratch::same_path("/no/such/a/b/", "/no/such/a/b"));
  EXPECT_FALSE(scratch::same_path("/no/such/a", "/no/such/b"));
  test_support::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  // Both exist, so the link and the final dot are resolved on disk; their texts alone would
  // differ.
  EXPECT_TRUE(scratch::same_path(dir / "link", dir / "real/."));
  EXPECT_FALSE(scratch::same_path(dir / "link", dir.path()));
}

}  // namespace
}  // namespace layers

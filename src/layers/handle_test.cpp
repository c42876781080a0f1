// The layers handle against a real state folder: loading, saving, what
// happens to files it does not understand, and the folder lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "layers/layers.h"
#include "test_support/test_support.h"

namespace layers {
namespace {

namespace fs = std::filesystem;
using manifest::LayerManifest;
using test_support::TempDir;

// A complete manifest that belongs to canvas c1 of workspace w1. Its working directory "/old"
// matches no project folder used below, so a test can tell stored content from a fresh manifest.
// Other tests damage or alter this text instead of building their own.
const std::string kStored = R"({"schema_version": 1, "owner": {"workspace_id": "w1", "canvas_id": "c1"},)"
                            R"( "active_layer_id": "base", "layers": [{"id": "base", "display_name": "Base",)"
                            R"( "working_directory": "/old", "backend": "base", "lifecycle": "available",)"
                            R"( "creation_order": 0}]})";

TEST(LayersHandle, NoFileGivesTheFreshManifestAndMakesNothing) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/home/u/app");
  EXPECT_EQ(layers.root, state / "worktrees" / "w1" / "c1");
  EXPECT_EQ(layers.layer_state_dir("abc"), layers.root / "layer-state" / "abc");
  auto loaded = layers.manifest();
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, LayerManifest::fresh({"w1", "c1"}, "/home/u/app"));
  EXPECT_EQ(loaded->active()->working_directory, "/home/u/app");
  // Loading alone must leave the disk untouched: root lies under "worktrees", so even a lock file
  // made by the load would show up here.
  EXPECT_FALSE(fs::exists(state / "worktrees"));
}

TEST(LayersHandle, SaveMakesTheFolderChainAndLoadsBack) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/p");
  LayerManifest manifest = LayerManifest::fresh({"w1", "c1"}, "/p");
  // A variable the fresh manifest lacks. Without it, a load that ignored the file and fell back to
  // fresh would still pass the comparison.
  manifest.layers[0].env = {{"A", "1"}};
  ASSERT_TRUE(layers.save(manifest));
  EXPECT_EQ(layers.manifest(), manifest);
  // Nothing but the manifest and the lock file is left in the folder.
  EXPECT_EQ(test_support::names_in(layers.root), (std::vector<std::string>{".lock", "manifest.json"}));
}

TEST(LayersHandle, AnotherCanvasesManifestLoadsFresh) {
  TempDir state;
  const Layers layers(state.path(), "w1", "other", "/p");
  // The workspace matches and only the canvas id differs, so that alone must be enough to set the
  // stored layers aside. Had they been used, "/old" would appear instead of "/p".
  test_support::write_file(layers.manifest_path(), kStored);
  EXPECT_EQ(layers.manifest(), LayerManifest::fresh({"w1", "other"}, "/p"));
}

TEST(LayersHandle, NewerSchemaIsReportedAndNeverSavedOver) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/p");
  std::string newer = kStored;
  // The 19 characters replaced are the quoted key, the colon, the space and the digit. The rest
  // stays valid, so only the schema number can cause the refusal.
  newer.replace(newer.find("\"schema_version\": 1"), 19, "\"schema_version\": 7");
  test_support::write_file(layers.manifest_path(), newer);
  auto loaded = layers.manifest();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().text().find(layers.manifest_path().string()), std::string::npos) << loaded.error().text();
  EXPECT_NE(loaded.error().text().find("newer"), std::string::npos);
  auto saved = layers.save(LayerManifest::fresh({"w1", "c1"}, "/p"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("could not save the layer list: ")) << saved.error().text();
  // A manifest value of the newer schema is not written either.
  LayerManifest seven = LayerManifest::fresh({"w1", "c1"}, "/p");
  seven.schema_version = 7;
  EXPECT_FALSE(layers.save(seven));
  // Compared after one load and two refused saves: a newer file keeps its bytes and its name,
  // unlike an unreadable one, which is renamed.
  EXPECT_EQ(test_support::read_text(layers.manifest_path()), newer);
  EXPECT_EQ(test_support::names_in(layers.root), (std::vector<std::string>{".lock", "manifest.json"}));
}

TEST(LayersHandle, UnreadableManifestIsMovedAsideAndTheNextLoadIsFresh) {
  // Text that is no JSON, a manifest cut in half, a valid one behind a byte order mark, and an
  // empty file. The empty file counts as damaged, whereas a missing file silently gives the fresh
  // manifest.
  const std::string kinds[] = {"{not json", kStored.substr(0, kStored.size() / 2), "\xEF\xBB\xBF" + kStored, ""};
  for (const std::string& bytes : kinds) {
    SCOPED_TRACE(bytes);
    // A new folder for each kind, so the count of two names below is not upset by a file kept in
    // an earlier round.
    TempDir state;
    const Layers layers(state.path(), "w1", "c1", "/p");
    test_support::write_file(layers.manifest_path(), bytes);
    auto loaded = layers.manifest();
    ASSERT_FALSE(loaded);
    const std::string text = loaded.error().text();
    EXPECT_NE(text.find(layers.manifest_path().string()), std::string::npos) << text;
    EXPECT_NE(text.find("kept as manifest.json.unreadable-"), std::string::npos) << text;
    std::vector<std::string> names = test_support::names_in(layers.root);
    ASSERT_EQ(names.size(), 2u);  // the lock and the kept file
    // Index 1 relies on ".lock" being listed first. The lock file is there although nothing was
    // saved, so the load that moves a file aside creates it.
    EXPECT_TRUE(names[1].starts_with("manifest.json.unreadable-")) << names[1];
    EXPECT_EQ(test_support::read_text(layers.root / names[1]), bytes);
    // The bad file no longer has the manifest's name, so this second load finds none and the
    // problem is reported just once.
    EXPECT_EQ(layers.manifest(), LayerManifest::fresh({"w1", "c1"}, "/p"));
  }
}

TEST(LayersHandle, AManifestThatCannotBeOpenedIsMovedAsideToo) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/p");
  // The inner folder makes "manifest.json" a directory that is not empty, so it can be neither
  // read as a file nor replaced by one. Only renaming it clears the way for the load and the save
  // below.
  fs::create_directories(layers.manifest_path() / "inside");  // a folder where the file should be
  auto loaded = layers.manifest();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().text().find("kept as"), std::string::npos) << loaded.error().text();
  EXPECT_TRUE(layers.manifest());
  EXPECT_TRUE(layers.save(LayerManifest::fresh({"w1", "c1"}, "/p")));
}

TEST(LayersHandle, AFailedSaveKeepsTheOldFile) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/p");
  ASSERT_TRUE(layers.save(LayerManifest::fresh({"w1", "c1"}, "/p")));
  const std::string before = test_support::read_text(layers.manifest_path());
  LayerManifest changed = LayerManifest::fresh({"w1", "c1"}, "/p");
  // 4096 characters push the new manifest far past the old size plus 100 bytes, so the write must
  // fail partway rather than fit by luck.
  changed.layers[0].display_name = std::string(4096, 'x');
  // Declared outside the block so that the result outlives the size limit, which covers the save
  // alone and not the checks after it.
  std::expected<void, LayerError> saved;
  {
    // Writes past this size fail as on a full disk (root ignores modes).
    test_support::FileSizeLimit limit(before.size() + 100);
    saved = layers.save(changed);
  }
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text().starts_with("could not save the layer list: ")) << saved.error().text();
  EXPECT_TRUE(std::holds_alternative<LayerError::Save>(saved.error().value));
  EXPECT_EQ(test_support::read_text(layers.manifest_path()), before);
  // A partly written temporary file would appear here as a third name, so a failed save has to
  // clean up after itself.
  EXPECT_EQ(test_support::names_in(layers.root), (std::vector<std::string>{".lock", "manifest.json"}));
}

TEST(LayersHandle, ProjectFolderThatIsNotUtf8) {
  TempDir state;
  // A lone E9 byte is legal in a Linux path but is not valid UTF-8. The manifest holds text, so
  // the byte becomes one replacement character and the load still succeeds.
  const Layers layers(state.path(), "w1", "c1", fs::path("/home/u/caf\xE9"));
  auto loaded = layers.manifest();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->layers[0].working_directory, "/home/u/caf\uFFFD");
}

TEST(LayersHandle, IdsThatAreNotOnePlainComponentAreRefused) {
  TempDir state;
  // The explicit length 3 keeps the NUL inside the string; without it the id would end at "a" and
  // be plain. As a workspace id, "../../etc" would put root outside the state folder.
  const std::string bad[] = {"", ".", "..", "a/b", "../../etc", std::string("a\0b", 3)};
  for (const std::string& id : bad) {
    // Side 0 puts the bad id in the workspace and side 1 in the canvas, since each becomes a path
    // component of its own.
    for (int side = 0; side < 2; ++side) {
      const Layers layers(state.path(), side == 0 ? id : "w", side == 0 ? "c" : id, "/p");
      EXPECT_FALSE(layers.ids_are_plain());
      EXPECT_FALSE(layers.manifest());
      // The manifest carries the handle's own ids, so a refusal cannot come from a mismatch
      // between the two.
      EXPECT_FALSE(layers.save(LayerManifest::fresh({layers.workspace_id, layers.canvas_id}, "/p")));
      EXPECT_FALSE(layers.lock_folder());
    }
  }
  EXPECT_TRUE(fs::is_empty(state.path()));
  EXPECT_TRUE(Layers(state.path(), "w-1", "c.1", "/p").ids_are_plain());
}

// Load-change-save sequences of several threads, each under the folder
// lock: every change survives.
TEST(LayersHandle, TheFolderLockKeepsEveryUpdate) {
  TempDir state;
  const Layers layers(state.path(), "w1", "c1", "/p");
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; layers is shared by reference
    // and outlives the joined threads.
    threads.emplace_back([&layers, t] {
      for (int k = 0; k < kEach; ++k) {
        // Taken before the load and held until the end of the round. Locking only the save would
        // let two threads load the same list, and the later save would drop the other's record.
        auto lock = layers.lock_folder();
        ASSERT_TRUE(lock);
        auto lock_again = layers.lock_folder();  // nested on this thread: no wait
        ASSERT_TRUE(lock_again);
        auto loaded = layers.manifest();
        ASSERT_TRUE(loaded);
        manifest::LayerRecord record;
        record.id = std::to_string(t) + "-" + std::to_string(k);
        loaded->layers.push_back(record);
        // Gives other threads a chance to run between load and save, where an update would be lost
        // if the lock did not hold.
        std::this_thread::yield();
        ASSERT_TRUE(layers.save(*loaded));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  auto loaded = layers.manifest();
  ASSERT_TRUE(loaded);
  // The base layer plus 4 threads times 15 records makes 61; a single lost update leaves fewer.
  EXPECT_EQ(loaded->layers.size(), 1u + kThreads * kEach);
}

TEST(LayerErrorText, EachCase) {
  EXPECT_EQ(LayerError::message("a layer needs a name").text(), "a layer needs a name");
  EXPECT_EQ(LayerError::git({"worktree add", "fatal: no"}).text(), "git worktree add failed: fatal: no");
  EXPECT_EQ(LayerError::save("disk full").text(), "could not save the layer list: disk full");
}

}  // namespace
}  // namespace layers

/*
 * Drives a Store against a temporary folder and compares three things after each step: the
 * settings in memory, the text of settings.json and the names of the files around it. The tests
 * follow a store from not loaded through its first save, then through the ways loading and saving
 * can fail. They rely on two rules of update: a change stays in memory even if saving it fails,
 * and an unusable file is kept aside before it is replaced.
 */
#include "korvale-desktop/desk/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "korvale-desktop/desk/settings/file_format.h"
#include "test_support/test_support.h"

namespace korvale_desktop::desk::settings {
namespace {

namespace fs = std::filesystem;

// Each test has a store of its own, not loaded.
class SettingsStore : public ::testing::Test {
 protected:
  // Declared before the store, so the folder outlives it.
  test_support::TempDir dir;
  Store store;
};

// Matches the start and end of the name because the seconds between them differ from run to run.
std::vector<std::string> backups_in(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& name : test_support::names_in(folder)) {
    if (name.starts_with("settings.json.unreadable-") && name.ends_with(".bak")) found.push_back(name);
  }
  return found;
}

TEST_F(SettingsStore, BeforeLoadingTheDefaultsAreInForceAndNothingChanges) {
  const Settings got = store.get();
  EXPECT_EQ(got, Settings{});
  EXPECT_EQ(got.minimap, MinimapMode::Auto);
  EXPECT_EQ(got.usage_stats.raw_days, 90u);
  EXPECT_EQ(got.usage_stats.daily_days, 365u);
  EXPECT_FALSE(got.reduced_motion || got.layers_beside_project || got.sidebar_hidden ||
               got.codex_linux_bridge_used || got.codex_linux_listeners_noticed || got.usage_stats.enabled);
  EXPECT_EQ(store.minimap(), MinimapMode::Auto);

  // The update is refused before the change is applied, unlike a failed save, which keeps it.
  auto changed = store.update([](Settings& s) { s.reduced_motion = true; });
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), SaveError::not_loaded());
  EXPECT_EQ(changed.error().text(), "settings are not loaded");
  EXPECT_FALSE(store.get().reduced_motion);
  // With no override set, this goes through update and fails for the same reason.
  EXPECT_FALSE(store.set_minimap(MinimapMode::On));
  EXPECT_EQ(store.minimap(), MinimapMode::Auto);
}

TEST_F(SettingsStore, NoFileMeansDefaultsAndTheFirstChangeWritesAllNineMembers) {
  store.load(dir.path());
  EXPECT_EQ(store.get(), Settings{});
  // Loading creates no file; the first one comes with the first update.
  EXPECT_TRUE(test_support::names_in(dir.path()).empty());

  ASSERT_TRUE(store.update([](Settings& s) { s.reduced_motion = true; }));
  Settings want;
  want.reduced_motion = true;
  EXPECT_EQ(store.get(), want);
  EXPECT_EQ(test_support::read_text(dir / "settings.json"), file_format::text(want));
  EXPECT_EQ(backups_in(dir.path()), std::vector<std::string>{});
  struct stat st{};
  ASSERT_EQ(::stat((dir / "settings.json").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, AnUnknownMemberIsReadPastAndGoneAfterTheNextSave) {
  test_support::write_file(dir / "settings.json", R"({"theme_colour": "red", "minimap": "On", "sidebar_width": 300})");
  store.load(dir.path());
  EXPECT_EQ(store.get().sidebar_width, 300.0f);
  // "On" is not "on", so it reads as automatic without failing the file, and the next save writes
  // "auto" in its place.
  EXPECT_EQ(store.minimap(), MinimapMode::Auto);
  ASSERT_TRUE(store.update([](Settings& s) { s.sidebar_hidden = true; }));
  const std::string saved = test_support::read_text(dir / "settings.json");
  EXPECT_EQ(saved.find("theme_colour"), std::string::npos);
  EXPECT_NE(saved.find("\"minimap\": \"auto\""), std::string::npos);
  // The 300 of the text became a float, which is written with its decimal point.
  EXPECT_NE(saved.find("\"sidebar_width\": 300.0"), std::string::npos);
}

TEST_F(SettingsStore, ASecondLoadKeepsTheFirstStore) {
  test_support::TempDir other;
  test_support::write_file(dir / "settings.json", R"({"reduced_motion": true})");
  store.load(dir.path());
  store.load(other.path());
  // The second folder has no settings.json, so a load that replaced the first would give false
  // here.
  EXPECT_TRUE(store.get().reduced_motion);
  ASSERT_TRUE(store.update([](Settings& s) { s.sidebar_hidden = true; }));
  // The change was saved under the first folder, whose path came with the first load.
  EXPECT_TRUE(test_support::names_in(other.path()).empty());
}

TEST_F(SettingsStore, AMalformedFileGivesDefaultsAndIsKeptAsideAtTheFirstSaveOnly) {
  const std::string bad = R"({"reduced_motion": "yes", "sidebar_hidden": true})";
  test_support::write_file(dir / "settings.json", bad);
  store.load(dir.path());
  // sidebar_hidden is valid in the text but lost all the same, since the string in reduced_motion,
  // a strict member, fails the whole file.
  EXPECT_EQ(store.get(), Settings{});
  // Reading leaves the file alone.
  EXPECT_EQ(test_support::read_text(dir / "settings.json"), bad);
  EXPECT_TRUE(backups_in(dir.path()).empty());

  ASSERT_TRUE(store.update([](Settings& s) { s.layers_beside_project = true; }));
  const auto kept = backups_in(dir.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test_support::read_text(dir / kept[0]), bad);
  // The file now holds the defaults plus the change, so it reads again.
  EXPECT_TRUE(file_format::read(test_support::read_text(dir / "settings.json")));

  ASSERT_TRUE(store.update([](Settings& s) { s.reduced_motion = true; }));
  // The first save cleared the mark of the unusable file, so this one replaces a good file and
  // keeps nothing aside.
  EXPECT_EQ(backups_in(dir.path()).size(), 1u);
}

TEST_F(SettingsStore, AFailedSaveKeepsTheChangeInMemoryAndTheFileAsItWas) {
  const fs::path root = dir / "state";
  // The file has to be a valid one: an unusable one would send the save through the keeping aside
  // first, and the error could be NotKept instead of NotWritten.
  test_support::write_file(root / "settings.json", R"({"sidebar_width": 250})");
  const std::string before = test_support::read_text(root / "settings.json");
  store.load(root);
  // The data folder cannot take a new file: read-only for a plain user; for
  // root, whom modes do not stop, the folder is moved away and a file put
  // in its place.
  const bool as_root = ::geteuid() == 0;
  fs::path kept = root;
  if (as_root) {
    kept = dir / "moved";
    fs::rename(root, kept);
    // The path to settings.json now leads through a plain file, which stops root as well.
    test_support::write_file(root, "not a folder");
  } else {
    // Read and search without write: files inside can still be opened, but no new name can be
    // made.
    fs::permissions(root, fs::perms::owner_read | fs::perms::owner_exec);
  }
  auto saved = store.update([](Settings& s) { s.reduced_motion = true; });
  // The folder is put back before the checks, as a failed ASSERT leaves the test at once and the
  // temporary folder still has to be removed.
  if (as_root) {
    fs::remove(root);
    fs::rename(kept, root);
  } else {
    fs::permissions(root, fs::perms::owner_all);
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), SaveError::Kind::NotWritten);
  EXPECT_FALSE(saved.error().text().empty());
  EXPECT_TRUE(store.get().reduced_motion);
  EXPECT_EQ(store.get().sidebar_width, 250.0f);
  EXPECT_EQ(test_support::read_text(root / "settings.json"), before);
  // Nothing half written is left beside the old file.
  EXPECT_EQ(test_support::names_in(root), std::vector<std::string>{"settings.json"});

  // The next save that works writes the earlier change too.
  ASSERT_TRUE(store.update([](Settings& s) { s.sidebar_hidden = true; }));
  auto now = file_format::read(test_support::read_text(root / "settings.json"));
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->reduced_motion && now->sidebar_hidden);
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsKeptAsideAtTheFirstSave) {
  // A folder in the file's place reads as unusable; with nothing to link or
  // copy, the save is refused rather than lose it.
  fs::create_directories(dir / "settings.json" / "inside");
  store.load(dir.path());
  EXPECT_EQ(store.get(), Settings{});
  // A folder cannot be hard linked, and as it could not be read as a file either, there are no
  // bytes to fall back on.
  auto saved = store.update([](Settings& s) { s.reduced_motion = true; });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), SaveError::Kind::NotKept);
  EXPECT_TRUE(saved.error().text().starts_with("the unusable settings.json could not be kept: ")) << saved.error().text();
  // The change was applied before the keeping aside failed, so it is in force although nothing was
  // saved.
  EXPECT_TRUE(store.get().reduced_motion);
  EXPECT_TRUE(fs::is_directory(dir / "settings.json" / "inside"));
}

TEST_F(SettingsStore, TheMinimapOverrideWinsAndTakesChangesWithoutSaving) {
  test_support::write_file(dir / "settings.json", R"({"minimap": "off"})");
  store.load(dir.path());
  EXPECT_EQ(store.minimap(), MinimapMode::Off);
  // No override is set yet, so this is an ordinary saved change.
  ASSERT_TRUE(store.set_minimap(MinimapMode::On));
  EXPECT_EQ(store.minimap(), MinimapMode::On);
  EXPECT_EQ(store.get().minimap, MinimapMode::On);

  // Taken after that save, as the text the override must leave alone.
  const std::string saved = test_support::read_text(dir / "settings.json");
  store.set_minimap_override(MinimapMode::Off);
  EXPECT_EQ(store.minimap(), MinimapMode::Off);
  // Now the override holds a mode, so it takes the change: minimap() gives Auto, while the stored
  // record and the file keep On.
  ASSERT_TRUE(store.set_minimap(MinimapMode::Auto));
  EXPECT_EQ(store.minimap(), MinimapMode::Auto);
  EXPECT_EQ(store.get().minimap, MinimapMode::On);
  EXPECT_EQ(test_support::read_text(dir / "settings.json"), saved);
}

}  // namespace
}  // namespace korvale_desktop::desk::settings

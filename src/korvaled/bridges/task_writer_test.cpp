/*
 * Runs the writer against real files in temporary folders and judges it by what loads back from
 * them. A small helper pairs a store with a writer and marks changes as written only after a
 * successful save, as the writer's contract asks. The cases cover plain appending, files copied in
 * the middle of a run, folding, writes cut short by a file size limit, and writers that have no
 * path or are closed.
 */
#include "korvaled/bridges/task_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge_core/tasks/task_file.h"
#include "bridge_core/tasks/task_journal.h"
#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;
namespace tasks = bridge_core::tasks;
using bridge_net::server::SaveMode;

// Only the id differs between records, so a test can tell them apart by it and their lines have
// much the same length.
tasks::TaskRecord record(std::string id) {
  tasks::TaskRecord r;
  r.delivery.id = std::move(id);
  r.delivery.sender = "terminal-1";
  r.delivery.recipient = "terminal-2";
  r.delivery.prompt = "Count the files in src/ and say how many there are.";
  r.session = "s";
  return r;
}

// A store whose every change goes to the writer, as the bridge server saves.
struct Saving {
  // A reference: the writer must be declared before this helper and outlive it.
  TaskWriter& writer;
  tasks::TaskStore store;
  std::expected<void, Error> push(std::string id, SaveMode mode = SaveMode::Durable) {
    store.push(record(std::move(id)));
    return save(mode);
  }
  std::expected<void, Error> save(SaveMode mode) {
    auto saved = writer.save(store, store.pending_change(), mode);
    // After a failed save the change stays pending, so the next save offers it again; the failure
    // test relies on this.
    if (saved) store.written();
    return saved;
  }
};

// Loads the tasks file together with its journal and writes the result as text, so stores can be
// compared as strings. A failed load gives an empty string besides the failed expectation.
std::string loaded_text(const fs::path& file) {
  auto loaded = tasks::load_file(file, 0);
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? tasks::to_text(loaded->store) : "";
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  // Masks off the file type and keeps the permission bits. A missing file gives 0, which cannot
  // pass for the expected 0600.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(TaskWriter, EachSaveAppendsOnlyItsChangeAndTheFilesLoadBackAsTheStore) {
  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  const fs::path journal = tasks::journal_path(file);
  {
    TaskWriter writer(file);
    Saving s{writer, {}};
    // The writer was given no journal to go on with, so this folds the empty store and creates
    // both files.
    ASSERT_TRUE(writer.start(s.store));
    const std::string folded = test_support::read_text(file);
    ASSERT_TRUE(s.push("t1"));
    ASSERT_TRUE(s.push("t2", SaveMode::Lazy));
    // Changes a record already saved, so the journal has to carry an update to t1 and not just new
    // records.
    s.store.find_mut("t1")->delivery.held = "busy";
    ASSERT_TRUE(s.save(SaveMode::Lazy));
    EXPECT_EQ(test_support::read_text(file), folded) << "the tasks file is not rewritten for a change";
    // Read while the writer still has the journal open, so the load must cope with the room
    // reserved behind the last line.
    EXPECT_EQ(loaded_text(file), tasks::to_text(s.store));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(journal), 0600u);
  }
  // A new writer goes on with the journal it was loaded with.
  auto loaded = tasks::load_file(file, 0);
  ASSERT_TRUE(loaded && loaded->journal.usable);
  const size_t before = fs::file_size(journal);
  TaskWriter writer(file, loaded->journal);
  Saving s{writer, loaded->store};
  // Returns at once, since the constructor took over the loaded journal; t3 is therefore appended
  // to it, as the growing size shows.
  ASSERT_TRUE(writer.start(s.store));
  ASSERT_TRUE(s.push("t3"));
  EXPECT_GT(fs::file_size(journal), before);
  EXPECT_EQ(loaded_text(file), tasks::to_text(s.store));
}

TEST(TaskWriter, WhatAKillLeavesLoadsAsEveryFlushedChangeAndIsGoneOnWith) {
  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  const fs::path killed = temp.path() / "killed" / "w-1.sock.tasks.json";
  fs::create_directories(killed.parent_path());
  TaskWriter writer(file);
  Saving s{writer, {}};
  ASSERT_TRUE(writer.start(s.store));
  // Past the room the journal first keeps ahead of its last line.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(s.push("t" + std::to_string(i)));
  // The files as a kill leaves them: the writer still holds the journal.
  fs::copy_file(file, killed);
  fs::copy_file(tasks::journal_path(file), tasks::journal_path(killed));

  auto loaded = tasks::load_file(killed, 0);
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_TRUE(loaded->journal.usable) << loaded->journal.problem.value_or("");
  // One change for each push: the lines together stay far below the 4 MiB at which a save would
  // fold and start the journal again.
  EXPECT_EQ(loaded->journal.changes, 300u);
  EXPECT_EQ(tasks::to_text(loaded->store), tasks::to_text(s.store));
  std::string expected;
  {
    // Scoped so that the destructor closes the journal before the text is read below.
    TaskWriter after(killed, loaded->journal);
    Saving again{after, loaded->store};
    ASSERT_TRUE(after.start(again.store));
    ASSERT_TRUE(again.push("after the kill"));
    expected = tasks::to_text(again.store);
    EXPECT_EQ(loaded_text(killed), expected);
  }
  // Stopped in order, the journal ends at its last line.
  EXPECT_EQ(test_support::read_text(tasks::journal_path(killed)).find('\0'), std::string::npos);
  EXPECT_EQ(loaded_text(killed), expected);
}

TEST(TaskWriter, AQuietLayerOrAJournalLongerThanTheFileIsFoldedIntoTheFile) {
  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  const fs::path journal = tasks::journal_path(file);
  {
    // With a quiet time of 0 ms any moment counts as quiet, so the first Idle save folds without
    // the test having to wait.
    TaskWriter writer(file, {}, FoldPolicy{std::chrono::milliseconds(0), 1 << 20, 4});
    Saving s{writer, {}};
    ASSERT_TRUE(s.push("t1"));
    ASSERT_TRUE(s.push("t2"));
    // The first push found no journal and folded t1 into the file; t2 was only appended, so the
    // file lags behind the store.
    EXPECT_NE(test_support::read_text(file), tasks::to_text(s.store));
    ASSERT_TRUE(s.save(SaveMode::Idle));  // the owner's pass, with the layer quiet
    EXPECT_EQ(test_support::read_text(file), tasks::to_text(s.store));
    // After a fold the journal holds a single line, which ties it to the new tasks file by its
    // hash.
    EXPECT_EQ(test_support::read_text(journal), tasks::follows_line(tasks::file_hash(tasks::to_text(s.store))));
  }
  // Never quiet, and the journal grows past the file: folded at a save.
  TaskWriter writer(file, tasks::load_file(file, 0)->journal, FoldPolicy{std::chrono::hours(1), 1, 1});
  Saving s{writer, *tasks::from_text(test_support::read_text(file))};
  for (int i = 3; test_support::read_text(file) != tasks::to_text(s.store); ++i) {
    ASSERT_LT(i, 20) << "never folded";
    ASSERT_TRUE(s.push("t" + std::to_string(i), SaveMode::Lazy));
  }
  EXPECT_EQ(loaded_text(file), tasks::to_text(s.store));
}

TEST(TaskWriter, ASaveThatFailsLeavesTheFilesAsTheyWere) {
  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  const fs::path journal = tasks::journal_path(file);
  TaskWriter writer(file);
  Saving s{writer, {}};
  ASSERT_TRUE(s.push("t1"));
  // The first push folded, so t1 is in the tasks file and the journal has just its opening line;
  // the limit below leaves 10 bytes for the next one.
  const std::string before = test_support::read_text(journal);
  {
    // Room for part of the line only: what was written of it goes again.
    test_support::FileSizeLimit full(before.size() + 10);
    const auto refused = s.push("t2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Error::Code::Io);
    EXPECT_NE(refused.error().text().find("File too large"), std::string::npos) << refused.error().text();
  }
  EXPECT_EQ(test_support::read_text(journal), before);
  // The store took t2 before the save failed, so the last record is removed to get what the disk
  // should hold.
  auto kept = s.store;
  kept.records.pop_back();
  EXPECT_EQ(loaded_text(file), tasks::to_text(kept));
  ASSERT_TRUE(s.save(SaveMode::Durable)) << "the same change, once there is room";
  EXPECT_EQ(loaded_text(file), tasks::to_text(s.store));

  // A writer that must write the whole file first fails the same way.
  test_support::TempDir other;
  // start is not called, so the first push has to fold and meets the limit while writing the tasks
  // file itself.
  TaskWriter fresh(other.path() / "w-2.sock.tasks.json");
  Saving t{fresh, {}};
  {
    test_support::FileSizeLimit full(10);
    EXPECT_FALSE(t.push("t1"));
  }
  EXPECT_FALSE(fs::exists(other.path() / "w-2.sock.tasks.json"));
  // The record is still pending and there is still no journal, so this save folds the whole store.
  EXPECT_TRUE(t.save(SaveMode::Durable));
  EXPECT_EQ(loaded_text(other.path() / "w-2.sock.tasks.json"), tasks::to_text(t.store));
}

TEST(TaskWriter, WithoutAFolderEverySaveFailsAndAClosedWriterWritesNothing) {
  TaskWriter nowhere(std::nullopt);
  tasks::TaskStore store;
  store.push(record("t1"));
  // The missing path is reported before the journal or the mode is looked at.
  EXPECT_EQ(nowhere.save(store, store.pending_change(), SaveMode::Durable).error(),
            Error::no_state_folder(std::string(kNoStateFolder)));

  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  TaskWriter writer(file);
  writer.close();
  // A closed writer answers with success, so a save that arrives late is dropped quietly instead
  // of being reported as a failure.
  EXPECT_TRUE(writer.save(store, store.pending_change(), SaveMode::Durable));
  EXPECT_TRUE(writer.flush());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(tasks::journal_path(file)));
}

}  // namespace
}  // namespace korvaled::bridges

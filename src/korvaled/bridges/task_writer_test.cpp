#include "korvaled/bridges/task_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge_core/task_file.h"
#include "test_support/test_support.h"

namespace korvaled::bridges {
namespace {

namespace fs = std::filesystem;
using bridge_core::tasks::TaskStore;

TaskStore with_inbox(int items) {
  TaskStore store;
  for (int i = 0; i < items; ++i) store.receive("item-" + std::to_string(i));
  return store;
}

TaskStore read_back(const fs::path& path) {
  auto loaded = bridge_core::tasks::load_file(path, 0);
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? loaded->store : TaskStore{};
}

TEST(TaskWriter, WhatWasHandedOverIsOnDiskOnceFlushed) {
  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  TaskWriter writer(file);
  // A burst: every store but the newest may be skipped, never the newest.
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(writer.save(with_inbox(i)));
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(read_back(file), with_inbox(50));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TaskWriter, AFailedWriteIsReportedUntilALaterOneSucceeds) {
  test_support::TempDir temp;
  const fs::path folder = temp.path() / "bridge";
  test_support::write_file(folder, "a file where the folder should be");
  TaskWriter writer(folder / "w-1.sock.tasks.json");
  ASSERT_TRUE(writer.save(with_inbox(1)));  // this write fails
  EXPECT_FALSE(writer.flush());
  EXPECT_TRUE(writer.failing());
  EXPECT_FALSE(writer.save(with_inbox(2))) << "the earlier failure is the bridge's cue to keep its tasks changed";

  fs::remove(folder);
  fs::create_directories(folder);
  (void)writer.save(with_inbox(3));
  ASSERT_TRUE(writer.flush());
  EXPECT_FALSE(writer.failing());
  EXPECT_EQ(read_back(folder / "w-1.sock.tasks.json"), with_inbox(3));
}

TEST(TaskWriter, WithoutAFolderEverySaveFailsAndAClosedWriterWritesNothing) {
  TaskWriter nowhere(std::nullopt);
  EXPECT_EQ(nowhere.save(TaskStore{}).error(), kNoStateFolder);
  EXPECT_EQ(nowhere.flush().error(), kNoStateFolder);

  test_support::TempDir temp;
  const fs::path file = temp.path() / "w-1.sock.tasks.json";
  TaskWriter writer(file);
  writer.close();
  EXPECT_TRUE(writer.save(with_inbox(1)));
  EXPECT_TRUE(writer.flush());
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace korvaled::bridges

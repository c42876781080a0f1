// Everything the store writes is the user's own: files 0600, the folders it
// makes 0700, whatever the umask lets through.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "store/lock.h"
#include "store/paths.h"
#include "store/versioned.h"
#include "store/writer.h"
#include "test_support/test_support.h"

namespace {

// A document type with a layout before the current one.
struct Doc {
  // With CURRENT at 2, a file marked schema_version 1 has to go through migration, which is the
  // path that rewrites it and leaves a backup.
  static constexpr std::string_view KIND = "doc";
  static constexpr uint32_t CURRENT = 2;
  static constexpr uint32_t SUPPORTED = 2;
  uint32_t schema_version = 2;
};

}  // namespace

// Stands outside the unnamed namespace because a specialization has to be declared in a namespace
// enclosing json, and ahead of the first use of load<Doc>.
template <>
struct json::Describe<Doc> {
  static constexpr auto record = json::record<Doc>("Doc", json::field("schema_version", &Doc::schema_version));
};

namespace store {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::mode_of;

// The process's own variables, which the fixtures set.
DataFolderEnvironment environment() {
  return DataFolderEnvironment::from([](const char* name) -> const char* { return std::getenv(name); });
}

class StorePrivacy : public ::testing::Test {
 protected:
  // Sets a known, wider mode, so the test can tell whether the store changes a folder it did not
  // make.
  void SetUp() override { ::chmod(tmp.path().c_str(), 0755); }

  // A umask of 022 would turn the usual 0666 into 0644 and 0777 into 0755, so 0600 and 0700 can
  // only come from modes the store asks for itself.
  test_support::ScopedUmask umask{022};
  TempDir tmp;
  // Points below tmp at a folder that does not exist yet, so resolve has to create it.
  ScopedEnv xdg{"XDG_DATA_HOME", (tmp / "share").string()};
  ScopedEnv state{"KORVALE_STATE_DIR", std::nullopt};
};

TEST_F(StorePrivacy, TheDataFolderIsMadeForItsOwnerOnly) {
  auto root = StateRoot::resolve(environment());
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->dir, tmp / "share/korvale");
  EXPECT_EQ(mode_of(tmp / "share/korvale"), 0700u);
  EXPECT_EQ(mode_of(tmp.path()), 0755u) << "a folder that was there stays as it was";

  ScopedEnv chosen("KORVALE_STATE_DIR", (tmp / "chosen/state").string());
  auto named = StateRoot::resolve(environment());
  ASSERT_TRUE(named) << named.error().text();
  EXPECT_EQ(mode_of(tmp / "chosen/state"), 0700u);
}

TEST_F(StorePrivacy, EveryFileTheStoreWritesIsPrivateAndSoAreTheFoldersItMakes) {
  const fs::path data = tmp / "data";
  {
    auto started = DocumentWriter::start(1ms);
    started.writer.schedule(data / "workspaces/w1.json", "{}\n");
    started.writer.schedule(data / "workspace-groups.json", "{}\n");
    // The writes are only scheduled until this succeeds, so the modes below cannot be read before
    // it.
    ASSERT_TRUE(started.writer.flush(60s));
  }
  // Made readable to all before loading, so the 0600 expected later shows that the migrated file
  // does not inherit the old mode.
  write_file(data / "old.json", R"({"schema_version": 1})");
  ::chmod((data / "old.json").c_str(), 0644);
  auto migrated = versioned::load<Doc>(data / "old.json");
  // Checks in turn that the load succeeded, that a document was there, and that it came from
  // version 1. Without a migration there would be no old.json.v1.bak to examine.
  ASSERT_TRUE(migrated && *migrated && (*migrated)->migrated_from == 1u);
  ASSERT_TRUE(write_location(tmp / "default", data));
  // The run folder does not exist yet, so acquiring the lock also covers the folder made for it.
  auto lock = WorkspaceLock::acquire(data / "run/desktop.lock");
  ASSERT_TRUE(lock);

  struct Case {
    fs::path path;
    mode_t mode;
  };
  for (const Case& c :
       {Case{data, 0700}, Case{data / "workspaces", 0700}, Case{data / "workspaces/w1.json", 0600},
        Case{data / "workspace-groups.json", 0600}, Case{data / "old.json", 0600}, Case{data / "old.json.v1.bak", 0600},
        Case{tmp / "default", 0700}, Case{tmp / "default/location.json", 0600}, Case{data / "run", 0700},
        Case{data / "run/desktop.lock", 0600}}) {
    EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
  }
}

}  // namespace
}  // namespace store

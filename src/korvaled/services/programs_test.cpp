/*
 * Checks which requested program names found() returns, using real files in a temporary folder as
 * the search path. One test covers the filtering and order of names, the other which path entries
 * and which kinds of file count.
 */
#include "korvaled/services/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support/test_support.h"

namespace korvaled::services::programs {
namespace {

TEST(FindPrograms, KeepsPlainNamesThatRunInRequestOrder) {
  test_support::TempDir bin;
  test_support::write_file(bin / "agent", "#!/bin/sh\n");
  ::chmod((bin / "agent").c_str(), 0755);
  test_support::write_file(bin / "plain-file", "x");
  // The missing folder comes first, so the search has to carry on past an entry it can't use.
  const std::string path = "/nonexistent:" + bin.path().string();
  // The 65-byte name is one over kMaxNameBytes, and plain-file exists but is not made executable.
  // "agent" is asked for twice and is expected twice.
  std::vector<std::string> names = {"agent", "", "a/b", "a\\b", std::string(65, 'x'), "plain-file", "agent"};
  EXPECT_EQ(found(names, path), (std::vector<std::string>{"agent", "agent"}));
  EXPECT_TRUE(found(names, std::nullopt).empty());
  std::vector<std::string> many(64, "missing");
  // This puts "agent" at index 64, just past the 64 names that are looked at.
  many.push_back("agent");
  EXPECT_TRUE(found(many, path).empty());
  EXPECT_TRUE(found({}, path).empty());
}

// The PATH's current-folder entries are never searched: the service stands
// in whatever folder it was started from. Only a runnable regular file that
// is not a Windows script counts.
TEST(FindPrograms, OnlyAbsoluteEntriesAndOnlyRunnableFilesCount) {
  test_support::TempDir bin;
  const auto runnable = [&](const std::string& name) {
    test_support::write_file(bin / name, "#!/bin/sh\n");
    ::chmod((bin / name).c_str(), 0755);
  };
  runnable("agent");
  runnable("agent.cmd");
  std::filesystem::create_directories(bin / "folder");
  // The relative spelling leads to the same folder, so an empty result comes from the form of the
  // entry and not from missing files.
  const std::string relative = std::filesystem::relative(bin.path(), std::filesystem::current_path()).string();
  ASSERT_FALSE(relative.starts_with("/"));
  // The second case adds empty entries at both ends, which a shell would read as the current
  // folder.
  const struct {
    std::string path;
    std::vector<std::string> found;
  } cases[] = {
      {relative, {}},
      {":" + relative + ":", {}},
      {bin.path().string() + "/", {"agent"}},
      {bin.path().string(), {"agent"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found({"agent", "agent.cmd", "folder"}, c.path), c.found) << c.path;
  }
}

}  // namespace
}  // namespace korvaled::services::programs

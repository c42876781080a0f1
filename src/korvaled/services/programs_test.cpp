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
  const std::string path = "/nonexistent:" + bin.path().string();
  std::vector<std::string> names = {"agent", "", "a/b", "a\\b", std::string(65, 'x'), "plain-file", "agent"};
  EXPECT_EQ(found(names, path), (std::vector<std::string>{"agent", "agent"}));
  EXPECT_TRUE(found(names, std::nullopt).empty());
  std::vector<std::string> many(64, "missing");
  many.push_back("agent");
  EXPECT_TRUE(found(many, path).empty());
  EXPECT_TRUE(found({}, path).empty());
}

}  // namespace
}  // namespace korvaled::services::programs

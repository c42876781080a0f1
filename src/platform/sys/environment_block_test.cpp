/*
 * Feeds one hand-made block through environment_block and compares the whole map, so an extra
 * variable fails the test as well as a missing one.
 */
#include "platform/sys/environment_block.h"

#include <gtest/gtest.h>

namespace sys {
namespace {

TEST(EnvironmentBlock, TheFirstDefinitionWinsAndEntriesThatAreNoVariableAreSkipped) {
  const char* const entries[] = {"PATH=/bin", "EMPTY=", "=no name", "no equals", "A=b=c", "PATH=/second", nullptr};
  const std::map<std::string, std::string> want{{"A", "b=c"}, {"EMPTY", ""}, {"PATH", "/bin"}};
  EXPECT_EQ(environment_block(entries), want);
  EXPECT_TRUE(environment_block(nullptr).empty());
}

}  // namespace
}  // namespace sys

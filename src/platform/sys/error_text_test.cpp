/*
 * Pins the exact wording for known and unknown codes, and how Error::text puts the call and the
 * number around it.
 */
#include "platform/sys/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/sys/error.h"

namespace {

TEST(ErrorText, IsTheSystemsSentence) {
  EXPECT_EQ(sys::error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(sys::error_text(EACCES), "Permission denied");
  EXPECT_EQ(sys::error_text(99999), "Unknown error 99999");
  EXPECT_EQ(sys::Error(ENOENT, "open /x").text(), "open /x: No such file or directory (os error 2)");
}

}  // namespace

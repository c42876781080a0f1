// What a test logged into its own folder: the log is flushed first, then
// every file in the folder read, in name order.
//
//   diag::init_logging_with_files("info", {}, dir / "logs", "test");
//   ...
//   EXPECT_NE(diag::testing::logged(dir / "logs").find("not written"), std::string::npos);
#pragma once

#include <filesystem>
#include <string>

namespace diag::testing {

std::string logged(const std::filesystem::path& folder);

}  // namespace diag::testing

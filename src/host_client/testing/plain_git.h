#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// git as the tests of machines run it in their checkouts: in `dir`, with no
// configuration of this machine's user and an identity of its own.
//
//   auto head = host_client::testing::plain_git(project, {"rev-parse", "main"});
namespace host_client::testing {

// git's output, or what it said when it failed.
std::expected<std::string, std::string> plain_git(const std::filesystem::path& dir, std::vector<std::string> args);

}  // namespace host_client::testing

#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Puts a downloaded program in the place of the installed one. The file is
// checked against its digest once more (it sat on disk since it was
// fetched), copied beside the target, made executable and flushed, and then
// renamed over it: whoever starts the program meanwhile gets the old file
// or the new one, never a part of either.
namespace installer {

struct Refusal {
  std::string message;
  bool refused = false;  // the system denied permission: updating in place won't work here
};

std::expected<void, Refusal> replace(const std::filesystem::path& download, std::string_view sha256,
                                     const std::filesystem::path& target);

}  // namespace installer

#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sys/error.h"

namespace store {

// The whole file; nothing when it does not exist.
std::expected<std::optional<std::string>, sys::Error> read_file(const std::filesystem::path& path);

// Creates the folder and all missing parents. Every folder made here is
// private to its owner (0700): the store keeps per-user state only.
std::expected<void, sys::Error> make_folders(const std::filesystem::path& folder);

}  // namespace store

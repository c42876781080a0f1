#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>

#include "platform/sys/error.h"

// Folders made with the mode their owner chose, whatever the umask.
//
//   sys::make_folders(state / "logs", sys::kPrivateFolderMode);  // 0700 each
namespace sys {

// Mode for folders of secrets and per-user state: owner only.
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates `folder` and every missing parent; each folder made here gets
// exactly `mode`. Folders that already exist (also through a symbolic link)
// are left as they are; a part of the path that exists but is no folder
// fails with ENOTDIR.
std::expected<void, Error> make_folders(const std::filesystem::path& folder, mode_t mode);

}  // namespace sys

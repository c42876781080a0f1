#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

// Whole-file replacement that a crash cannot tear: the bytes go to a
// temporary file beside the target, which is synced, renamed over the
// target, and the folder synced so the rename itself survives.
//
// Kept here rather than borrowed from the document store so that the store
// can log through this component without a dependency cycle.
namespace diag {

std::expected<void, std::error_code> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace diag

#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "signing/error.h"

// The SHA-256 of a file, as 64 lowercase hexadecimal digits: what a signed
// manifest of files lists and what is checked against it. Read in pieces,
// so a large executable costs no memory. A file that cannot be read is
// FileUnreadable ("{path}: {reason}").
namespace signing {

std::expected<std::string, Error> file_sha256(const std::filesystem::path& path);

}  // namespace signing

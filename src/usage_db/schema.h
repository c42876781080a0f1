#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The store's schema as numbered steps: step n takes a file from schema
// version n-1 to n. A file is never changed otherwise, and a step, once
// released, is never edited: files in the field were made by it.
namespace usage_db {

// The version this build creates, migrates to and reads.
inline constexpr int64_t SCHEMA_VERSION = 4;

// Each entry is one batch of statements.
extern const std::array<std::string_view, SCHEMA_VERSION> MIGRATIONS;

}  // namespace usage_db

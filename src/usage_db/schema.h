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

// The rules by which the derivation reads the stored facts, raised when
// they change (2: a task the bridge typed in, or that its agent reported
// in words of its own, is its agent's until its result; a task its agent
// was stopped in stays interrupted). A store derived by lower rules
// ("attribution_rules" in meta) is derived anew, whole, when it is opened.
inline constexpr int64_t kAttributionRules = 2;

}  // namespace usage_db

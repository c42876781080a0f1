#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "settings_sync/sync_error.h"

// Which files settings sync keeps in step, under which document names, and
// how a file's contents are told apart (its content hash).
namespace account::sync {

struct FixedDoc {
  std::string_view name;
  std::string_view file;
};

// The documents with a file of their own in the state folder, in this order.
inline constexpr std::array<FixedDoc, 3> kFixedDocs{{
    {"agent-accounts", "agent-accounts.json"},
    {"agent-caps", "agent-caps.json"},
    {"agent-roles", "agent-roles.json"},
}};

// Arrangements: "arrangement:" + id, the file "arrangements/<id>.json".
inline constexpr std::string_view kArrangementPrefix = "arrangement:";
inline constexpr std::string_view kArrangementFolder = "arrangements";

// 1 to 64 of "a"-"z", "0"-"9" and "-".
bool is_arrangement_id(std::string_view id);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string hash(std::string_view bytes);

// The local file of a document name, or none for a name that has none.
std::optional<std::filesystem::path> path_for(const std::filesystem::path& state_dir, std::string_view name);

// A file-system failure as settings sync reports it: the system's text
// ("Permission denied (os error 13)").
SyncError io(const std::error_code& error);

}  // namespace account::sync

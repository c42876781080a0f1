#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Which files settings sync keeps in step, under which document names, and
// how a file's contents are told apart (its content hash).
namespace settings_sync {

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

// Two kinds of document ride beside those with a file, under the name of
// the one they speak of after a prefix, so that a build that knows nothing
// of them passes them by (their names have no file):
//   "deleted:" + name   a sealed deletion: the stamp it was made at, sealed
//                       under this name, so that a deletion the service
//                       lists on its own word can be told from one a
//                       computer of the user's made;
//   "replaced:" + name  a sealed note that a version brought back on one
//                       computer replaced entries another had changed
//                       (notes.h).
inline constexpr std::string_view kDeletedPrefix = "deleted:";
inline constexpr std::string_view kReplacedPrefix = "replaced:";

// The document a "deleted:" or "replaced:" name speaks of, when it has a
// file; none otherwise.
std::optional<std::string> spoken_of(std::string_view name, std::string_view prefix);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string hash(std::string_view bytes);

// The local file of a document name, or none for a name that has none.
std::optional<std::filesystem::path> path_for(const std::filesystem::path& state_dir, std::string_view name);


}  // namespace settings_sync

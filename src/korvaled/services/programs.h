#pragma once

#include <optional>
#include <string>
#include <vector>

// Which of the agent programs a desktop asks about this host can start.
namespace korvaled::services::programs {

inline constexpr std::size_t kMaxNames = 64;
inline constexpr std::size_t kMaxNameBytes = 64;

// The path of `name` along `search_path` (":"-separated): the first regular
// file there that this user may execute. Nothing without a search path.
std::optional<std::string> resolve(const std::string& name, const std::optional<std::string>& search_path);

// The first 64 names, each kept when it is a plain name of at most 64
// bytes that resolves; in request order, duplicates kept.
std::vector<std::string> found(const std::vector<std::string>& names, const std::optional<std::string>& search_path);

}  // namespace korvaled::services::programs

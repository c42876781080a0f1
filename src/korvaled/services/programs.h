#pragma once

#include <optional>
#include <string>
#include <vector>

// Which of the agent programs a desktop asks about this host can start. The
// lookup is the agent catalogue's (agents::resolve::search), the one the
// desktop uses for its own computer, so both answer alike.
namespace korvaled::services::programs {

inline constexpr std::size_t kMaxNames = 64;
inline constexpr std::size_t kMaxNameBytes = 64;

// The first 64 names, each kept when it is a plain name of at most 64
// bytes that is installed along `search_path`; in request order,
// duplicates kept. Nothing without a search path.
std::vector<std::string> found(const std::vector<std::string>& names, const std::optional<std::string>& search_path);

}  // namespace korvaled::services::programs

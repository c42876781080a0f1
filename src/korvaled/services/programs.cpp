#include "korvaled/services/programs.h"

#include <variant>

#include "agents/resolve/resolve.h"

namespace korvaled::services::programs {

namespace {

bool installed(const std::string& name, const std::optional<std::string>& search_path) {
  return std::holds_alternative<agents::resolve::Executable>(agents::resolve::search(name, search_path, std::nullopt));
}

}  // namespace

std::vector<std::string> found(const std::vector<std::string>& names, const std::optional<std::string>& search_path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size() && i < kMaxNames; ++i) {
    const std::string& name = names[i];
    // A name with a separator would be looked up as a path, not on the PATH.
    if (name.empty() || name.size() > kMaxNameBytes || name.find_first_of("/\\") != std::string::npos) continue;
    if (installed(name, search_path)) out.push_back(name);
  }
  return out;
}

}  // namespace korvaled::services::programs

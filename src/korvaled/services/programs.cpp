#include "korvaled/services/programs.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvaled::services::programs {

std::optional<std::string> resolve(const std::string& name, const std::optional<std::string>& search_path) {
  if (!search_path) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = search_path->find(':', start);
    const std::string folder =
        search_path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!folder.empty()) {
      const std::string candidate = folder + (folder.ends_with('/') ? "" : "/") + name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return std::nullopt;
}

std::vector<std::string> found(const std::vector<std::string>& names, const std::optional<std::string>& search_path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size() && i < kMaxNames; ++i) {
    const std::string& name = names[i];
    if (name.empty() || name.size() > kMaxNameBytes || name.find_first_of("/\\") != std::string::npos) continue;
    if (resolve(name, search_path)) out.push_back(name);
  }
  return out;
}

}  // namespace korvaled::services::programs

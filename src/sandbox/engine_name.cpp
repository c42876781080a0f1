// Which programs may run a sandbox: Docker or Podman, by file name.
#include <filesystem>

#include "platform/text/utf8.h"
#include "sandbox/sandbox.h"
#include "store/path_text.h"

namespace sandbox {

bool is_engine(std::string_view program) {
  // The last component, as a path library sees it: trailing separators and
  // "." components do not count.
  const std::string name = store::file_name_text(std::filesystem::path(std::string(program)));
  if (name.empty() || !text::is_valid_utf8(name)) return false;
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "docker" || lower == "podman" || lower == "docker.exe" || lower == "podman.exe";
}

}  // namespace sandbox

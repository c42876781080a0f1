/*
 * Reduces paths to comparable text and decides whether two paths name one place, asking the disk
 * first and falling back to their spelling.
 */
#include <system_error>

#include "layers/scratch/scratch.h"
#include "platform/text/utf8.h"

namespace layers::scratch {

std::string norm(const std::filesystem::path& path) {
  std::string text = text::lossy_utf8(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  // Must follow the loop above: "\\?\C:\x" has become "//?/C:/x" by now, and dropping four
  // characters leaves "C:/x".
  if (text.starts_with("//?/")) text.erase(0, 4);
  while (text.ends_with('/')) text.pop_back();
  return text;
}

bool same_path(const std::filesystem::path& first, const std::filesystem::path& second) {
  std::error_code first_ec;
  std::error_code second_ec;
  const auto a = std::filesystem::canonical(first, first_ec);
  const auto b = std::filesystem::canonical(second, second_ec);
  if (!first_ec && !second_ec) return a == b;
  return norm(first) == norm(second);
}

}  // namespace layers::scratch

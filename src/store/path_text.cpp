/*
 * Turns paths into message text, comparable keys and document names by working on the written
 * bytes alone. The file name is cut from the key, so both follow the same rules for separators and
 * "." parts.
 */
#include "store/path_text.h"

#include "platform/text/utf8.h"

namespace store {

std::string display(const std::filesystem::path& path) { return text::lossy_utf8(path.native()); }

std::string path_key(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string key;
  if (!s.empty() && s.front() == '/') key.push_back('/');
  size_t i = 0;
  bool first = true;
  // Splits at each "/": "/a//./b/" becomes "/a/b". At the end i passes s.size(), which stops the
  // loop.
  while (i <= s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    const std::string_view part(s.data() + i, j - i);
    if (!part.empty() && part != ".") {
      // The leading "/" is already in the key, so the first part adds none.
      if (!first) key += '/';
      key.append(part);
      first = false;
    }
    i = j + 1;
  }
  return key;
}

}  // namespace store

namespace store {

std::string file_name_text(const std::filesystem::path& path) {
  const std::string key = path_key(path);
  const size_t slash = key.rfind('/');
  // For "/" nothing follows the slash, giving "".
  const std::string last = slash == std::string::npos ? key : key.substr(slash + 1);
  if (last == "..") return {};
  return text::lossy_utf8(last);
}

}  // namespace store

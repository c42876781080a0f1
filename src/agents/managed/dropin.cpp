/*
 * Lists the JSON files of one folder without throwing. An absent folder counts as empty, while a
 * listing that fails midway keeps the names found so far and is marked incomplete.
 */
#include "agents/managed/dropin.h"

#include <system_error>

namespace agents::native {

namespace fs = std::filesystem;

bool has_json_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

DropIns dropin_files(const fs::path& folder) {
  DropIns out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    out.incomplete = ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
    return out;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (has_json_extension(path.filename().native())) out.files.push_back(path);
  }
  // A failed step may also end the loop through its condition, so the error is looked at again
  // here.
  if (ec) out.incomplete = true;
  return out;
}

}  // namespace agents::native

#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

// The files of a managed-settings drop-in folder ("managed-settings.d").
namespace agents::native {

struct DropIns {
  std::vector<std::filesystem::path> files;  // in the order the system lists them
  // The folder exists but could not be listed whole: a file an administrator
  // put there may be among those not seen.
  bool incomplete = false;
};

// Entries whose name has the extension "json" exactly: "10-policy.json" and
// "a.b.json" count, ".json", "a.JSON" and "a.json.bak" do not. A missing
// folder has none.
DropIns dropin_files(const std::filesystem::path& folder);

// Whether a file name has the extension "json" by that rule.
bool has_json_extension(std::string_view name);

}  // namespace agents::native

/*
 * Handles what an update left behind: it turns the result file into one sentence for the user and
 * clears the download folder. after_start consumes the file that the install step wrote, so the
 * outcome is told at one start only. remove_installed_downloads reads a version out of each
 * entry's name and compares it with the running build. The two share no state and can run in
 * either order.
 */
#include "korvale-desktop/cloud/updates/after_start.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "build_info/build_info.h"
#include "diag/logging.h"
#include "korvale-desktop/cloud/updates/state.h"
#include "platform/json/tree.h"
#include "updater/version.h"

namespace korvale_desktop::cloud::updates {
namespace {

// The version in a download's name, or none for a name no update writes.
std::optional<std::string_view> download_version(std::string_view name) {
  struct Shape {
    std::string_view prefix, suffix;
  };
  constexpr std::array<Shape, 4> shapes = {Shape{"KorvaleSetup-", ".exe"}, Shape{"Korvale-", ".dmg"},
                                           Shape{"Korvale-", ".app"}, Shape{"Korvale-", ".AppImage"}};
  for (const Shape& s : shapes) {
    // The strict comparison leaves at least one character for the version.
    // "Korvale-1.2.0.AppImage" has 22 characters; taking off 8 and 9 leaves "1.2.0".
    if (name.size() > s.prefix.size() + s.suffix.size() && name.starts_with(s.prefix) && name.ends_with(s.suffix)) {
      return name.substr(s.prefix.size(), name.size() - s.prefix.size() - s.suffix.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> after_start(const std::filesystem::path& state_root) {
  const auto path = state_root / kResultFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  std::error_code ignored;
  // Removed before parsing, so a file that does not parse is not met again at the next start.
  std::filesystem::remove(path, ignored);
  auto record = json::parse_tree(text.str());
  if (!record || !record->is_object()) return std::nullopt;
  const auto version = record->find("version");
  if (version == record->end() || !version->is_string()) return std::nullopt;
  const auto error = record->find("error");
  // A successful install writes null here, which is not a string and so selects the "is installed"
  // sentence.
  std::string told = error != record->end() && error->is_string()
                         ? fmt::format("Korvale {} was not installed: {}", version->get<std::string>(),
                                       error->get<std::string>())
                         : fmt::format("Korvale {} is installed.", version->get<std::string>());
  // Also for whoever reads the log after a start they did not watch.
  diag::info("updates", "last install", {{"outcome", told}});
  return told;
}

void remove_installed_downloads(const std::filesystem::path& state_root) {
  const auto folder = state_root / "updates";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that does not exist ends here too, with nothing to clear.
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    const auto version = download_version(name);
    // An entry whose name gives no version falls through to removal, as does one of the running
    // version.
    if (version && updater::newer(*version, build_info::version())) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
    if (removed) {
      diag::debug("updates", "old download not deleted", {{"path", entry.path().string()}, {"error", removed.message()}});
    }
  }
}

}  // namespace korvale_desktop::cloud::updates

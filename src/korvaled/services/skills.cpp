#include "korvaled/services/skills.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "korvale-cli/reference.h"
#include "platform/sys/atomic_file.h"
#include "store/file_io.h"

namespace korvaled::services::skills {

namespace fs = std::filesystem;

namespace {

bool current(const fs::path& file) {
  auto bytes = store::read_file(file);
  return bytes && *bytes && **bytes == skill_text();
}

// The skill staged in a folder of this process, then renamed over the old
// folder, so an agent sees the old folder, none, or the new one whole.
std::expected<void, sys::Error> write_skill(const fs::path& skills) {
  std::error_code ec;
  fs::create_directories(skills, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "create " + skills.string()));
  const fs::path staging = skills / (".korvale.refreshing." + std::to_string(::getpid()));
  fs::remove_all(staging, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "remove " + staging.string()));
  fs::create_directory(staging, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "create " + staging.string()));
  if (auto written = sys::write_atomic(staging / "SKILL.md", skill_text()); !written) {
    return std::unexpected(written.error());
  }
  const fs::path folder = skills / "korvale";
  fs::remove_all(folder, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "remove " + folder.string()));
  fs::rename(staging, folder, ec);
  if (ec) return std::unexpected(sys::Error::from(ec, "rename " + staging.string()));
  return {};
}

}  // namespace

bool opted_out(const char* value) {
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

const std::string& skill_text() {
  static const std::string text = korvale::reference::skill();
  return text;
}

Refresh refresh(const fs::path& home) {
  Refresh out;
  for (const auto& [agent, skills_folder] : kAgentFolders) {
    std::error_code ec;
    if (!fs::is_directory(home / agent, ec)) continue;
    const fs::path skills = home / skills_folder;
    if (current(skills / "korvale" / "SKILL.md")) continue;
    if (auto written = write_skill(skills); written) {
      out.written.push_back(skills);
    } else {
      out.failed.emplace_back(skills, written.error());
    }
  }
  return out;
}

}  // namespace korvaled::services::skills

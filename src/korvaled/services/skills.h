#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys/error.h"

// The agent skill that explains the korvale tool, kept in the skills folder
// of every agent set up in a home folder ("SKILL.md" in a folder "korvale").
// An outdated or damaged copy is replaced whole, a current one left alone.
namespace korvaled::services::skills {

// The agents' configuration folders and their skills folders, relative to
// the home folder, in the order they are refreshed.
struct AgentFolder {
  std::string_view agent;
  std::string_view skills;
};
inline constexpr AgentFolder kAgentFolders[] = {
    {".claude", ".claude/skills"},
    {".codex", ".codex/skills"},
    {".config/opencode", ".config/opencode/skills"},
    {".agents", ".agents/skills"},
};

struct Refresh {
  std::vector<std::filesystem::path> written;
  std::vector<std::pair<std::filesystem::path, sys::Error>> failed;
};

// Whether KORVALE_NO_SKILLS, with this value (nullptr: unset), opts out:
// set to anything but "" and "0".
bool opted_out(const char* value);

// The text of SKILL.md: what `korvale help --skill` prints.
const std::string& skill_text();

// Writes the skill into the skills folder of every agent whose folder exists
// under `home`. Never fails as a whole: each folder is written or failed.
Refresh refresh(const std::filesystem::path& home);

}  // namespace korvaled::services::skills

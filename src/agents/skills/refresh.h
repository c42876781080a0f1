#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/error.h"

// The skill that explains the korvale tool, kept as "korvale/SKILL.md" in
// the skills folder of every agent set up in a home folder. An outdated or
// damaged copy is replaced whole, a current one left alone.
//
//   if (!agents::skills::opted_out(config.no_skills)) {
//     auto done = agents::skills::refresh(home, cli_reference::skill());
//     for (auto& [folder, error] : done.failed) log(folder, error.text());
//   }
//
// Everything below an agent's folder is reached without following symbolic
// links: a link planted as "skills", as "korvale" or as the staging folder
// is never written through nor removed beyond itself, so a refresh touches
// nothing outside the agent's folder. (The agent folder itself may be a
// link: that is how a user keeps it elsewhere.)
namespace agents::skills {

// The agents' folders, relative to the home folder, in refresh order; each
// keeps its skills in "skills" inside.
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

struct SkillsRefresh {
  std::vector<std::filesystem::path> written;                          // skills folders, in table order
  std::vector<std::pair<std::filesystem::path, sys::Error>> failed;   // with the step's error
};

// Whether KORVALE_NO_SKILLS, with this value (nullptr: unset), opts out:
// set to anything but "" and "0".
bool opted_out(const char* value);

// Writes `skill_text` as the skill of every agent whose folder exists under
// `home` (links followed for the agent folder only). Never fails as a whole.
SkillsRefresh refresh(const std::filesystem::path& home, std::string_view skill_text);

// The skill of the one agent whose folder is `agent_folder` (its
// configuration folder: "~/.claude", a CLAUDE_CONFIG_DIR, a CODEX_HOME),
// made with its parents when it does not exist yet, as the launch of that
// agent's program wants it before the program's first start. Whether it was
// written (false: it was current), or the failure.
//
//   if (auto done = agents::skills::install(config_dir, cli_reference::skill()); !done) warn(done.error());
std::expected<bool, sys::Error> install(const std::filesystem::path& agent_folder, std::string_view skill_text);

}  // namespace agents::skills

#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/sys/error.h"
#include "platform/sys/thread_set.h"

// What a provisioned server copy (an executable named "korvale-server…")
// prepares for the agents of its machine: a plain `korvale` link beside the
// versioned command-line tool, and the agent skill in the user's agent
// folders.
namespace korvaled::services::agent_setup {

bool is_host_server(const std::filesystem::path& executable);

// The link path when "korvale" beside `cli` is (now) a link to it; nothing
// when no link is wanted or something other than a link holds the name.
std::expected<std::optional<std::filesystem::path>, sys::Error> link_plain_cli(const std::filesystem::path& cli);

// Refreshes the agent skills in `home` on the thread "korvaled-skills" of
// `threads`, which logs each folder written or failed; start-up goes on
// without waiting, and the end of the service joins it.
void install_skills_in_background(sys::ThreadSet& threads, const std::filesystem::path& home);

// The start-up step: for a provisioned server copy, the plain link beside
// the tool `installed_cli` names (a failure is logged), then the skills in
// `skills_home` (nothing: the user opted out or has no home folder).
// Nothing for any other executable; an empty function is passed over.
void prepare(const std::filesystem::path& executable,
             const std::function<std::optional<std::filesystem::path>()>& installed_cli,
             const std::function<void(sys::ThreadSet&, const std::filesystem::path&)>& install_skills,
             const std::optional<std::filesystem::path>& skills_home, sys::ThreadSet& threads);

}  // namespace korvaled::services::agent_setup

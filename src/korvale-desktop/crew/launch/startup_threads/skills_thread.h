#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/sys/thread_set.h"

// The skills thread: installs or refreshes the korvale skill in the user's
// agent folders, once per desktop start, detached.
namespace korvale_desktop::crew::launch {

// The home folder to refresh, or none when KORVALE_NO_SKILLS (`no_skills`,
// as start-up read it) opts out or HOME is unset or empty.
std::optional<std::filesystem::path> skills_home(const std::optional<std::string>& no_skills,
                                                 const std::optional<std::string>& home);

// Writes the skill under `home` and logs each folder written or failed.
void refresh_skills(const std::filesystem::path& home);

// Starts "korvale-skills" as one of `threads` unless skills_home says no; a
// refused thread is dropped.
void start_skills_refresh(const std::optional<std::string>& no_skills, const std::optional<std::string>& home,
                          sys::ThreadSet& threads);

}  // namespace korvale_desktop::crew::launch

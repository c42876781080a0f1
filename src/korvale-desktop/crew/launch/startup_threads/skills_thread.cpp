/*
 * Settles which home folder to refresh, writes the skill text into the agent folders under it and
 * logs the outcome for each folder. The choice of home is made on the calling thread, and the
 * spawned thread gets its own copy of the path, so it does not depend on the caller's strings.
 */
#include "korvale-desktop/crew/launch/startup_threads/skills_thread.h"

#include "agents/skills/refresh.h"
#include "cli_reference/texts.h"
#include "diag/logging.h"

namespace korvale_desktop::crew::launch {

namespace {

constexpr std::string_view kTarget = "korvale_desktop::crew::launch";

}  // namespace

std::optional<std::filesystem::path> skills_home(const std::optional<std::string>& no_skills,
                                                 const std::optional<std::string>& home) {
  // A null pointer stands for an unset variable, which keeps it apart from an empty one. Unset, ""
  // and "0" let the refresh go on; "1", "yes" and "00" stop it.
  if (agents::skills::opted_out(no_skills ? no_skills->c_str() : nullptr)) return std::nullopt;
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

void refresh_skills(const std::filesystem::path& home) {
  // The same text as `korvale help --skill` and the host service's copy.
  const auto done = agents::skills::refresh(home, cli_reference::skill());
  for (const auto& dir : done.written) diag::info(kTarget, "korvale skill installed", {{"dir", dir}});
  // A failed folder is only logged, and the function returns nothing, so a caller cannot tell it
  // from success.
  for (const auto& [dir, error] : done.failed) {
    diag::warn(kTarget, "korvale skill not installed", {{"dir", dir}, {"error", error.text()}});
  }
}

void start_skills_refresh(const std::optional<std::string>& no_skills, const std::optional<std::string>& home,
                          sys::ThreadSet& threads) {
  auto folder = skills_home(no_skills, home);
  if (!folder) return;
  (void)threads.spawn("korvale-skills", [folder = std::move(*folder)] { refresh_skills(folder); });
}

}  // namespace korvale_desktop::crew::launch

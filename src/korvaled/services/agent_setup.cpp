/*
 * Prepares a machine for its agents when the running executable is a server copy. prepare() checks
 * the executable's name, then makes the link beside the installed tool, then starts the skill
 * refresh on a background thread. A failed link is only logged, so the skills are still started.
 * The link is built under a temporary name and renamed into place, so an existing `korvale` is
 * replaced without a moment in which the name is missing.
 */
#include "korvaled/services/agent_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "agents/skills/refresh.h"
#include "cli_reference/texts.h"
#include "diag/logging.h"
#include "platform/text/utf8.h"
#include "store/path_text.h"

namespace korvaled::services::agent_setup {

namespace fs = std::filesystem;

bool is_host_server(const fs::path& executable) {
  if (!executable.has_filename()) return false;
  return text::lossy_utf8(executable.filename().native()).starts_with("korvale-server");
}

std::expected<std::optional<fs::path>, sys::Error> link_plain_cli(const fs::path& cli) {
  const fs::path folder = cli.parent_path();
  const fs::path name = cli.filename();
  // A bare file name has no parent folder, so there is no place to put the link.
  if (folder.empty() || name.empty()) return std::optional<fs::path>();
  if (name == "korvale") return std::optional<fs::path>();
  const fs::path link = folder / "korvale";
  struct stat st {};
  // lstat looks at the link itself, so a link whose target is gone is still seen and replaced,
  // while a file or folder of that name is left alone.
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return std::optional<fs::path>();
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    // The target must equal the bare file name. An absolute link to the same tool therefore
    // differs and is rewritten as a relative one, which stays valid if the folder moves.
    if (!ec && target == name) return std::optional<fs::path>(link);
  }
  // The process id keeps two services starting together from using the same temporary name. A
  // leftover of that name is removed first, since symlink fails on an existing path.
  const fs::path temporary = folder / (".korvale.link." + std::to_string(::getpid()));
  (void)::unlink(temporary.c_str());
  if (::symlink(name.c_str(), temporary.c_str()) != 0) return std::unexpected(sys::Error::last());
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    // The error is saved before the unlink, which could overwrite errno.
    const sys::Error error = sys::Error::last();
    (void)::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return std::optional<fs::path>(link);
}

// The thread gets its own copy of `home`, since the caller's reference may end before the refresh
// does.
void install_skills_in_background(sys::ThreadSet& threads, const fs::path& home) {
  // No thread, no skills; start-up goes on.
  (void)threads.spawn("korvaled-skills", [home] {
    // The text is the tool's own skill, the one `korvale help --skill` prints.
    const auto refreshed = agents::skills::refresh(home, cli_reference::skill());
    for (const auto& dir : refreshed.written) {
      diag::info("korvaled", "korvale skill installed", {{"dir", text::lossy_utf8(dir.native())}});
    }
    for (const auto& [dir, error] : refreshed.failed) {
      diag::warn("korvaled", "korvale skill not installed",
                 {{"dir", text::lossy_utf8(dir.native())}, {"error", error.text()}});
    }
  });
}

void prepare(const fs::path& executable, const std::function<std::optional<fs::path>()>& installed_cli,
             const std::function<void(sys::ThreadSet&, const fs::path&)>& install_skills,
             const std::optional<fs::path>& skills_home, sys::ThreadSet& threads) {
  if (!is_host_server(executable)) return;
  if (installed_cli) {
    if (auto cli = installed_cli()) {
      // An empty path inside a successful result means no link was wanted, so it is not logged.
      if (auto linked = link_plain_cli(*cli); !linked) {
        diag::warn("korvaled", "no plain `korvale` for the agents",
                   {{"error", linked.error().text()}, {"cli", text::lossy_utf8(cli->native())}});
      }
    }
  }
  if (install_skills && skills_home) install_skills(threads, *skills_home);
}

}  // namespace korvaled::services::agent_setup

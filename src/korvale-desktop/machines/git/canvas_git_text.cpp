// The one-line texts of the canvas's git sync: how a machine's last sync
// went, and why sync is off for a machine.
#include <fmt/format.h>

#include "korvale-desktop/machines/git/canvas_git.h"

namespace korvale_desktop::machines::git {

// A failed result wins over the heads: with "no route" as the error and `here` set to main, the
// line still holds only the error. On success each head that is present adds one part, the
// machine's before the home machine's.
std::string report_line(std::string_view machine, const git_sync::Report& report) {
  if (!report.result) return fmt::format("Git sync with {} failed: {}", machine, report.result.error());
  std::vector<std::string> parts;
  if (const auto& there = report.there) {
    parts.push_back(fmt::format("{} is on {} at {} (here: korvale-{}/{})", machine, there->branch, there->id, machine,
                                there->branch));
  }
  if (const auto& here = report.here) {
    parts.push_back(fmt::format("the home machine is on {} at {} (on {}: korvale-local/{})", here->branch, here->id,
                                machine, here->branch));
  }
  // Neither head was reported, so the line ends at "synced" with no dangling "; ".
  if (parts.empty()) return fmt::format("Git with {}: synced", machine);
  return fmt::format("Git with {}: synced; {}", machine, fmt::join(parts, "; "));
}

// Returns nullopt for a shared repository, the one outcome that leaves sync on.
std::optional<std::string> off_text(std::string_view machine, const Check& check) {
  return std::visit(
      [&](const auto& found) -> std::optional<std::string> {
        using C = std::decay_t<decltype(found)>;
        // `found` arrives as a const reference; without the decay above no comparison would match.
        if constexpr (std::is_same_v<C, check::Shared>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<C, check::OtherRepository>) {
          return fmt::format("Git sync with {} is off: its project is another repository (agents still message)",
                             machine);
        } else if constexpr (std::is_same_v<C, check::NotRepository>) {
          return fmt::format("Git sync with {} is off: the project is not a git repository on both machines", machine);
        } else {
          // Catches every remaining alternative, so a new one without a `reason` member stops the
          // build here, while one that has it gets this wording.
          return fmt::format("Git sync with {} is off: {}", machine, found.reason);
        }
      },
      static_cast<const Check::variant&>(check));
}

}  // namespace korvale_desktop::machines::git

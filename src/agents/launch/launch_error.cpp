/*
 * Builds the sentence a refused launch shows: the stored kind picks the wording, and the one or
 * two strings kept by the factory that made the error fill its gaps unchanged.
 */
#include "agents/launch/launch_error.h"

#include <fmt/format.h>

namespace agents::launch {

std::string LaunchError::text() const {
  switch (kind_) {
    case Kind::ManagedArgument: return fmt::format("argument {} is managed by Korvale", first_);
    case Kind::NotInteractive:
      return fmt::format("`{} {}` is not an interactive session, so it cannot run in a terminal node", first_, second_);
    case Kind::NoManifest: return fmt::format("no adapter manifest for preset {}", first_);
    case Kind::NotReadOnly:
      return fmt::format(
          "{} can't be held to read-only (for a review pass or a read-only role); use Claude Code or Codex", first_);
  }
  return {};
}

}  // namespace agents::launch

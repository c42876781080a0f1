#include "korvale-desktop/arrangements/team.h"

namespace korvale_desktop::team {

// No client of an organisation service exists in this build, so there is
// no organisation and no role that allows sharing.
bool can_share() { return false; }

std::expected<void, std::string> share(std::string_view /*key*/, std::string_view /*body*/) {
  return std::unexpected(std::string(kSignInFirst));
}

}  // namespace korvale_desktop::team

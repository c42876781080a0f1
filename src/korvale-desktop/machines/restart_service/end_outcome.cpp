/*
 * Puts the result of ending a service on another machine into words, for the log and for the user.
 * A far refusal is first turned into the local EndError of the same meaning, then worded by the
 * shared refusal text, so near and far refusals read alike.
 */
#include "korvale-desktop/machines/restart_service/end_outcome.h"

#include "korvale-desktop/machines/restart_service/refusal.h"

namespace korvale_desktop::machines::restart_service {
namespace {

namespace end = host_client::remote::end;
using host_client::service::EndError;

// The far side refused for one of the reasons this computer's own end
// refuses for; its texts say so the same way.
EndError error_of(const end::Refused& refused) {
  // A refusal that came without a pid is worded with 0, except for Changed, which passes the
  // optional on as it is.
  const std::uint32_t pid = refused.pid.value_or(0);
  switch (refused.kind) {
    case end::Refusal::Changed:
      return EndError::changed(refused.pid);
    case end::Refusal::Unknown:
      return EndError::not_found();
    case end::Refusal::NotKorvaled:
      return EndError::not_the_service(pid, std::nullopt);
    case end::Refusal::OtherFolder:
      return EndError::other_data_folder(pid, {});
    case end::Refusal::OtherInstall:
      return EndError::other_install(pid, {});
    case end::Refusal::StillRunning:
      return EndError::still_running(pid);
    // Leaves the switch for the general "could not tell" error, as does a kind that matches no
    // case.
    case end::Refusal::Facts:
      break;
  }
  return EndError::unchecked("the machine could not tell");
}

}  // namespace

// An answered line is named by what it says, so "refused" covers whatever isn't ended, not running
// or running. Outside a line, TimedOut is the one alternative left at the end.
std::string_view EndOutcome::word() const {
  if (const auto* line = std::get_if<end_outcome::Line>(this)) {
    if (std::holds_alternative<end::Ended>(line->line)) return "ended";
    if (std::holds_alternative<end::NotRunning>(line->line)) return "not_running";
    if (std::holds_alternative<end::Running>(line->line)) return "running";
    return "refused";
  }
  if (std::holds_alternative<end_outcome::Host>(*this)) return "host";
  if (std::holds_alternative<end_outcome::TooOld>(*this)) return "too_old";
  if (std::holds_alternative<end_outcome::Failed>(*this)) return "failed";
  return "timed_out";
}

// The converted error's type selects the overload from refusal.h, so this doesn't call itself.
std::string refusal_text(const end::Refused& refused, std::string_view host_label) {
  return refusal_text(error_of(refused), host_label);
}

}  // namespace korvale_desktop::machines::restart_service

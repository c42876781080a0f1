/*
 * Flattens the nested probe result into one answer: an error becomes Refused with its text, an
 * empty optional NotRunning, and pid 812 Running{812}.
 */
#include "korvale-desktop/machines/restart_service/probe_answer.h"

namespace korvale_desktop::machines::restart_service {

ProbeAnswer answer_of(const std::expected<std::optional<std::uint32_t>, std::string>& probed) {
  if (!probed) return probe_answer::Refused{probed.error()};
  if (!*probed) return probe_answer::NotRunning{};
  return probe_answer::Running{**probed};
}

}  // namespace korvale_desktop::machines::restart_service

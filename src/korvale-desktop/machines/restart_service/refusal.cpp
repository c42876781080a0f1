/*
 * Builds the one sentence that tells the user why a terminal service wasn't ended.
 */
#include "korvale-desktop/machines/restart_service/refusal.h"

#include <fmt/format.h>

namespace korvale_desktop::machines::restart_service {

std::string refusal_text(const host_client::service::EndError& error, std::optional<std::string_view> host_label) {
  // The label carries its own leading space, so "lab" gives "service on lab:" and no label gives
  // "service:".
  const std::string where = host_label ? fmt::format(" on {}", *host_label) : std::string();
  return fmt::format("Korvale didn't end the terminal service{}: {}.", where, error.text());
}

}  // namespace korvale_desktop::machines::restart_service

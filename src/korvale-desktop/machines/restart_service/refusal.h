#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_client/service.h"

// The user's text for a terminal service that was not ended or could not be
// checked.
namespace korvale_desktop::machines::restart_service {

// "Korvale didn't end the terminal service: {why}." With a host label the
// text names the host ("… the terminal service on {label}: …").
std::string refusal_text(const host_client::service::EndError& error, std::optional<std::string_view> host_label);

}  // namespace korvale_desktop::machines::restart_service

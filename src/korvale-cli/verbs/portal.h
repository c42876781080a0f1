#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge_wire/portal_op.h"
#include "bridge_wire/portal_reply.h"
#include "korvale-cli/args.h"
#include "korvale-cli/tool.h"
#include "korvale-cli/transport/session.h"

// `korvale portal ...`: the administrative forms (devices, create, close)
// and `portal <verb> <portal> [args...]`, which turns the verb's words into
// one portal operation and prints the portal's reply.
namespace korvale_cli::portal {

Outcome run(session::Session& session, const Tool& tool, args::Words words);

// The operation a verb and its words stand for; no bridge traffic.
std::expected<bridge_wire::portal::PortalOp, std::string> op(std::string_view verb, args::Words rest);

// The reply as plain lines; a screenshot is saved to a file whose path is printed.
Outcome render(const bridge_wire::portal::PortalReply& reply, const Tool& tool);

// Standard base64, white space skipped, ended by the first "="; none when
// another character appears.
std::optional<std::string> base64_decode(std::string_view text);

// Saves a screenshot as "<temp>/korvale-portal-<pid>-<n>.png" (created new,
// mode 600) and gives its path and a line feed.
Outcome save_screenshot(std::string_view png_base64, const Tool& tool);

}  // namespace korvale_cli::portal

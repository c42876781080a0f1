// Acting on the desktop rather than on an agent: recruit an agent, open an
// address in the user's browser.
#include <fmt/format.h>

#include "korvale-cli/verbs/verbs.h"
#include "platform/errors/try.h"

namespace korvale_cli::verbs {

using bridge_wire::WireCommand;
using bridge_wire::WireResponse;

// TRY returns early with the error when parsing the flags or the call fails, so the code below it
// sees only a usable value.
Outcome recruit(Session& session, Words words) {
  auto flags = TRY(args::flags(words, "--preset", "--role", "--replace"));
  if (flags.positional.size() != 1) {
    return std::unexpected(usage("recruit <name> [--preset <agent>] [--role <role>] [--replace <agent>]"));
  }
  // A flag that was not given is passed on as absent, and the choice is left to the receiver.
  const bridge_wire::RecruitSpec details{flags.positional[0], flags.first("--preset"), flags.first("--role"),
                                         flags.first("--replace")};
  auto answer = TRY(session.call(WireCommand::Recruit{details}));
  const auto* recruited = answer.get_if<WireResponse::Recruited>();
  // An answer of another kind is turned into an error, which also keeps `peer` from being read
  // through a null pointer.
  if (recruited == nullptr) return std::unexpected(session::unexpected(answer));
  const auto& peer = recruited->peer;
  // The verb follows the answer, not the `--replace` flag: for example "replaced ada (7)" when
  // `peer.replaced` is set.
  return line(fmt::format("{} {} ({})", peer.replaced ? "replaced" : "recruited", peer.name, peer.id));
}

Outcome open(Session& session, Words words) {
  if (words.size() != 1) return std::unexpected(usage("open <url>"));
  auto answer = TRY(session.call(WireCommand::OpenUrl{words[0]}));
  if (answer.get_if<WireResponse::UrlOpened>() == nullptr) return std::unexpected(session::unexpected(answer));
  // Success prints nothing.
  return std::string();
}

}  // namespace korvale_cli::verbs

#include "host_wire/relay.h"

#include <fmt/format.h>

namespace host_wire::relay {
namespace target {
namespace {

// Leading "-" (an option to ssh), white space (a second word in the remote
// shell) or a control character.
bool unsafe_word(std::string_view value) {
  if (!value.empty() && value.front() == '-') return true;
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> refusal(const Ssh& ssh) {
  auto refuse = [](std::string_view what, const std::string& value) {
    return fmt::format("invalid value: ssh {} {} could be taken as an option or as more than one word", what,
                       json::write(value));
  };
  if (unsafe_word(ssh.host)) return refuse("host", ssh.host);
  if (ssh.user && unsafe_word(*ssh.user)) return refuse("user", *ssh.user);
  if (unsafe_word(ssh.server)) return refuse("server", ssh.server);
  return std::nullopt;
}

}  // namespace target

std::string AskpassOffer::debug_text() const {
  return fmt::format("AskpassOffer {{ program: {}, socket: {}, caller: {} }}", json::write(program),
                     json::write(socket), json::write(caller));
}

}  // namespace host_wire::relay

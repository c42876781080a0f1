/*
 * Turns a failed bridge call into the sentence the user reads, chosen by kind alone; detail and
 * seconds matter only to the kinds whose text has a place for them.
 */
#include "korvale-cli/transport/client_error.h"

#include <fmt/format.h>

namespace korvale_cli::client {

std::string ClientError::text() const {
  switch (kind) {
    case Kind::Unreachable:
      return fmt::format("cannot reach the Korvale bridge ({}); is Korvale's terminal service running?", detail);
    case Kind::Io:
      return fmt::format("the connection to the Korvale bridge broke before it answered ({}); try again", detail);
    case Kind::Timeout:
      return fmt::format("the Korvale bridge didn't answer within {} s", seconds);
    case Kind::InvalidReply:
      return fmt::format("the Korvale bridge's answer could not be read ({}); try again, and if it happens again, {}",
                         detail, kOtherVersion);
    case Kind::Sandboxed:
      return fmt::format("cannot reach the Korvale bridge ({}); this agent's sandbox blocks it", detail);
    case Kind::ProxyUnreachable:
      return "cannot reach the Korvale bridge through the proxy: the bridge isn't reachable; is Korvale's terminal "
             "service running?";
  }
  // Every enumerator returns above. With no default label, the compiler can warn when a new kind
  // is added without a text.
  return {};
}

}  // namespace korvale_cli::client

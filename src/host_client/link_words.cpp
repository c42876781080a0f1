#include "host_client/link_words.h"

#include <fmt/format.h>

#include "host_client/remote.h"

namespace host_client {

LinkWords link_words(const client::ClientError& error, std::string_view name) {
  const std::string failure = error.text();
  const auto has = [&](std::string_view part) { return failure.find(part) != std::string::npos; };
  using Kind = LinkWords::Kind;
  if (has("REMOTE HOST IDENTIFICATION HAS CHANGED") || has(remote::kChangedKeyWords)) {
    return {Kind::KeyChanged,
            fmt::format("the host key of {} changed: check it before connecting (Korvale won't connect to it)", name)};
  }
  if (has("host key is known for") && has("you have requested strict checking")) {
    return {Kind::KeyUnknown, fmt::format("the host key of {} is not known yet: open Korvale to connect to it once", name)};
  }
  if (has("Host key verification failed")) {
    return {Kind::KeyUnverified,
            fmt::format("the host key of {} could not be verified: check it before connecting (Korvale won't connect "
                        "to it)",
                        name)};
  }
  if (has("Permission denied (") || has("Too many authentication failures")) {
    return {Kind::SignIn, fmt::format("waiting for sign-in to {}", name)};
  }
  // The login was taken: the machine is there, its service is not.
  if (error.after_login()) {
    return {Kind::ServiceSilent, fmt::format("signed in to {}, but its Korvale service did not answer", name)};
  }
  return {Kind::Unreachable, fmt::format("{} can't be reached now", name)};
}

}  // namespace host_client

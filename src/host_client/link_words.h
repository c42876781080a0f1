#pragma once

#include <string>
#include <string_view>

#include "host_client/client_error.h"

// Why a connection to another machine failed, in the user's words, from
// ssh's fixed messages (read in the C locale) and the failure's kind: a
// host key that changed, is not known yet or could not be verified, a
// refused login, a login taken whose service did not answer, or a machine
// out of reach. Never ssh's or the transport's own text. The desktop's
// hubs and the host service's relay links say it the same way.
//
//   const LinkWords words = link_words(error, "farbox2");   // words.why: "waiting for sign-in to farbox2"
namespace host_client {

struct LinkWords {
  enum class Kind : std::uint8_t {
    Unreachable,
    SignIn,
    KeyChanged,
    KeyUnknown,
    KeyUnverified,
    ServiceSilent,
  };
  Kind kind = Kind::Unreachable;
  std::string why;
};

LinkWords link_words(const client::ClientError& failure, std::string_view name);

}  // namespace host_client

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_client/client_error.h"

// Why a connection to another machine failed, in the user's words: the one
// reading of ssh's fixed messages (read in the C locale, at the log level
// remote.h gives ssh) and of the failure's kind. A host key that changed
// (its fingerprint and the exact step that forgets the old one), is not
// known yet or could not be verified; this computer's key refused (the key
// offered named); a login that waits on the user (a key locked with a pass
// phrase); a login taken whose service did not answer; a machine out of
// reach; another desktop that took the machine over. Never ssh's or the
// transport's own text. The desktop's hubs, the host service's relay links
// and its notes to waiting agents all say it through here.
//
//   const LinkWords words = link_words(error, "ana@farbox2");
//   // words.why: "ana@farbox2 refused this computer's key /home/me/.ssh/id_ed25519 (ED25519 SHA256:…): …"
namespace host_client {

struct LinkWords {
  enum class Kind : std::uint8_t {
    Unreachable,
    // The machine took none of the keys this computer offered.
    KeyRefused,
    // The login waits on the user: a key the machine takes is locked.
    SignIn,
    KeyChanged,
    KeyUnknown,
    KeyUnverified,
    ServiceSilent,
    // Another desktop took the machine over.
    Driven,
  };
  Kind kind = Kind::Unreachable;
  // Whole: a node, banner or panel wraps it rather than cutting it.
  std::string why;
};

LinkWords link_words(const client::ClientError& failure, std::string_view name);
// The same reading of a failure's text alone (a login not known to be
// taken): what another part of Korvale said of a machine, read again.
LinkWords link_words(std::string_view failure, std::string_view name);

// The machine `name` can't be reached now.
LinkWords unreachable_words(std::string_view name);
// Another desktop drives the machine `name`: this computer's tasks with its
// agents wait.
LinkWords driven_words(std::string_view name);
// Another desktop took this machine over: its agents' tasks for `waiting_for`
// (a machine's label) wait.
LinkWords taken_over_here(std::string_view waiting_for);

// The advice for ssh's refusal of a host whose key changed: the machine as
// ssh named it, the new key's fingerprint and where to check it, and ssh's
// own step that forgets the old key; nothing for any other text.
std::optional<std::string> changed_key_advice(std::string_view ssh_stderr);

}  // namespace host_client

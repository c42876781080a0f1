#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/json/json.h"

// Attaching to a host after the handshake: which desktop, the service
// token, the access wanted; the host admits with the granted access and a
// lease value, or refuses.
namespace host_wire {

enum class Access {
  ReadOnly,
  Writable,
  Relay
};

enum class RefusalReason {
  AuthenticationFailed,
  WriterAlreadyAttached,
  WorkspaceGone
};

struct Attach {
  std::string desktop_id;
  std::string credential;
  Access requested_access = Access::ReadOnly;
  bool take_over = false;

  // Never shows the credential.
  std::string debug_text() const;
  friend bool operator==(const Attach&, const Attach&) = default;
};

namespace admission {
struct Admitted {
  Access access = Access::ReadOnly;
  std::string lease;
  friend bool operator==(const Admitted&, const Admitted&) = default;
};
struct Refused {
  RefusalReason reason = RefusalReason::AuthenticationFailed;
  friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace admission

struct AttachmentAdmission : std::variant<admission::Admitted, admission::Refused> {
  using variant::variant;
};

// True only when both tokens have the same length and every byte is equal.
// Equal-length tokens are compared in full, so the time taken does not
// depend on where they differ.
bool tokens_match(std::string_view presented, std::string_view expected);

// A fresh lease value: a random version-4 UUID as 32 lowercase hexadecimal
// digits, drawn from the system random source.
std::string new_lease();

std::string_view wire_name(Access access);
std::string_view wire_name(RefusalReason reason);

}  // namespace host_wire

template <>
struct json::Describe<host_wire::Access> {
  static constexpr auto enumeration =
      json::enumeration<host_wire::Access>("Access", {{host_wire::Access::ReadOnly, "read_only"},
                                                      {host_wire::Access::Writable, "writable"},
                                                      {host_wire::Access::Relay, "relay"}});
};

template <>
struct json::Describe<host_wire::RefusalReason> {
  static constexpr auto enumeration = json::enumeration<host_wire::RefusalReason>(
      "RefusalReason", {{host_wire::RefusalReason::AuthenticationFailed, "authentication_failed"},
                        {host_wire::RefusalReason::WriterAlreadyAttached, "writer_already_attached"},
                        {host_wire::RefusalReason::WorkspaceGone, "workspace_gone"}});
};

template <>
struct json::Describe<host_wire::Attach> {
  using T = host_wire::Attach;
  static constexpr auto record =
      json::record<T>("Attach", json::field("desktop_id", &T::desktop_id), json::field("credential", &T::credential),
                      json::field("requested_access", &T::requested_access),
                      json::field("take_over", &T::take_over, json::Default | json::OmitDefault));
};

template <>
struct json::Describe<host_wire::admission::Admitted> {
  using T = host_wire::admission::Admitted;
  static constexpr auto record =
      json::record<T>("Admitted", json::field("access", &T::access), json::field("lease", &T::lease));
};

template <>
struct json::Describe<host_wire::admission::Refused> {
  using T = host_wire::admission::Refused;
  static constexpr auto record = json::record<T>("Refused", json::field("reason", &T::reason));
};

template <>
struct json::Describe<host_wire::AttachmentAdmission> {
  static constexpr auto tagged = json::internally_tagged<host_wire::AttachmentAdmission>(
      "AttachmentAdmission", "outcome", json::alt<host_wire::admission::Admitted>("admitted"),
      json::alt<host_wire::admission::Refused>("refused"));
};

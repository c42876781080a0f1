#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "account/client.h"

// The sign-in calls (no session), and the two account calls that need only
// the session. The session token they hand out goes only into the session
// store; nothing here logs it.
namespace account {

struct SignInStart {
  std::string request;             // sent back by the finishing call
  std::optional<std::string> sso;  // the single sign-on start to open in the browser
};

struct Who {
  std::string email;
  std::optional<std::string> name;

  // None unless `value` is an object with a non-blank "email" string.
  static std::optional<Who> from_answer(const Json& value);
};

// POST /v1/auth/start; "loopback" only with a port.
std::expected<SignInStart, AccountError> begin_sign_in(const Client& client, std::string_view email,
                                                       std::optional<std::uint16_t> loopback_port);
// POST /v1/auth/verify: the session token.
std::expected<std::string, AccountError> finish_sign_in(const Client& client, std::string_view email,
                                                        std::string_view request, std::string_view code,
                                                        std::string_view device_id, std::string_view device_name);
// POST /v1/auth/sso: the token, or none while the service has not finished.
std::expected<std::optional<std::string>, AccountError> finish_sso(const Client& client, std::string_view email,
                                                                   std::string_view request,
                                                                   std::string_view completion,
                                                                   std::string_view device_id,
                                                                   std::string_view device_name);
// DELETE /v1/devices/{id}.
std::expected<void, AccountError> remove_device(const Client& client, std::string_view session,
                                                std::string_view device_id);
// PUT /v1/account {"name"}; 404 is NameUnsupported.
std::expected<Who, AccountError> set_name(const Client& client, std::string_view session, std::string_view name);

}  // namespace account

/*
 * Builds the JSON requests that start and finish a sign-in and the two that act on an existing
 * session, then reads the answers strictly. begin_sign_in yields a request string, which the
 * finishing call sends back with a code or a completion to obtain the session token. Nothing is
 * kept between calls, so the caller carries both strings. A required member that is absent or of
 * the wrong type becomes bad_answer.
 */
#include "account/sign_in.h"

#include "account/addresses.h"
#include "platform/errors/try.h"
#include "platform/text/utf8.h"

namespace account {
namespace {

// Gives none alike for a non-object, a missing member and a non-string such as {"email": 5}, so
// callers need one test. An empty string still counts as a value.
std::optional<std::string> string_member(const Json& value, const char* name) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<Who> Who::from_answer(const Json& value) {
  auto email = string_member(value, "email");
  if (!email || text::trim(*email).empty()) return std::nullopt;
  Who who{std::string(text::trim(*email)), std::nullopt};
  // A blank name counts as no name: "  " leaves `name` unset, while " x " is kept as "x".
  if (auto name = string_member(value, "name"); name && !text::trim(*name).empty()) {
    who.name = std::string(text::trim(*name));
  }
  return who;
}

std::expected<SignInStart, AccountError> begin_sign_in(const Client& client, std::string_view email,
                                                       std::optional<std::uint16_t> loopback_port) {
  Json body = Json::object();
  body["email"] = email;
  if (loopback_port) body["loopback"] = *loopback_port;
  // The flag is false in the calls that carry no session and true where one is sent.
  const Json value = TRY(Client::answer(client.post_plain("/v1/auth/start", body), false));
  SignInStart start;
  // Single sign-on is optional. The prefix includes the path right after the base, so a longer
  // host name that merely begins with the base does not match.
  if (auto sso = string_member(value, "sso")) {
    // Only the service's own single sign-on start is ever opened.
    if (!sso->starts_with(client.base() + "/v1/sso/begin?")) return std::unexpected(AccountError::bad_answer());
    start.sso = std::move(sso);
  }
  auto request = string_member(value, "request");
  // Required with single sign-on too, because either finishing call sends it back.
  if (!request) return std::unexpected(AccountError::bad_answer());
  start.request = std::move(*request);
  return start;
}

std::expected<std::string, AccountError> finish_sign_in(const Client& client, std::string_view email,
                                                        std::string_view request, std::string_view code,
                                                        std::string_view device_id, std::string_view device_name) {
  Json body = Json::object();
  body["email"] = email;
  body["request"] = request;
  body["code"] = code;
  body["device_id"] = device_id;
  body["device_name"] = device_name;
  const Json value = TRY(Client::answer(client.post_plain("/v1/auth/verify", body), false));
  auto session = string_member(value, "session");
  if (!session) return std::unexpected(AccountError::bad_answer());
  return std::move(*session);
}

std::expected<std::optional<std::string>, AccountError> finish_sso(const Client& client, std::string_view email,
                                                                   std::string_view request,
                                                                   std::string_view completion,
                                                                   std::string_view device_id,
                                                                   std::string_view device_name) {
  Json body = Json::object();
  body["email"] = email;
  body["request"] = request;
  body["completion"] = completion;
  body["device_id"] = device_id;
  body["device_name"] = device_name;
  auto reply = client.post_plain("/v1/auth/sso", body);
  // Has to come before Client::answer, which would otherwise judge the 401. The caller sees the
  // same empty result as for "pending".
  if (reply && reply->status == 401) return std::optional<std::string>();
  const Json value = TRY(Client::answer(reply, false));
  if (value.is_object()) {
    // Only a boolean true means pending. With false or another type the session is required, and
    // its absence is a bad answer.
    if (auto it = value.find("pending"); it != value.end() && it->is_boolean() && it->get<bool>()) {
      return std::optional<std::string>();
    }
  }
  auto session = string_member(value, "session");
  if (!session) return std::unexpected(AccountError::bad_answer());
  return std::optional<std::string>(std::move(*session));
}

std::expected<void, AccountError> remove_device(const Client& client, std::string_view session,
                                                std::string_view device_id) {
  // The content of the answer is dropped; the caller learns only whether the call succeeded.
  TRY(client.send_session(session, "DELETE", "/v1/devices/" + path_segment(device_id), std::nullopt));
  return {};
}

std::expected<Who, AccountError> set_name(const Client& client, std::string_view session, std::string_view name) {
  Json body = Json::object();
  body["name"] = name;
  auto text = body.dump();
  auto reply = client.perform({"PUT", client.base() + "/v1/account",
                               {{"authorization", "Bearer " + std::string(session)},
                                {"content-type", "application/json; charset=utf-8"}},
                               std::move(text)});
  // Looked at on the raw reply, ahead of Client::answer, so that 404 gets an error of its own.
  if (reply && reply->status == 404) return std::unexpected(AccountError::name_unsupported());
  const Json value = TRY(Client::answer(reply, true));
  // The result is what the service answered, not the name that was sent, so a caller should show
  // this one.
  auto who = Who::from_answer(value);
  if (!who) return std::unexpected(AccountError::bad_answer());
  return std::move(*who);
}

}  // namespace account

// The organisation administration calls of the client: one request each,
// its answer read as the record it stands for (any misfit: BadAnswer).
#include <fmt/format.h>

#include "account/addresses.h"
#include "account/client.h"
#include "entitlement/policy_tree.h"
#include "platform/errors/try.h"

namespace account {
namespace {

using entitlement::org::OrgRole;
using entitlement::org::OrgView;

// Takes the result of a call directly, so an error from sending or from the service passes through
// TRY unchanged and only a readable answer is converted.
Client::OrgResult as_view(std::expected<Json, AccountError> answered) {
  const Json value = TRY(std::move(answered));
  auto view = entitlement::org::view_from_tree(value);
  if (!view) return std::unexpected(AccountError::bad_answer());
  return std::move(*view);
}

Json role_json(OrgRole role) { return Json(std::string(entitlement::org::role_name(role))); }

// Stricter than domain_syntax alone: "localhost" is a valid name but has one label, so it is
// refused, while "example.com" passes.
std::expected<void, AccountError> domain_checked(std::string_view domain) {
  // A mail domain has at least two labels.
  if (!domain_syntax(domain) || domain.find('.') == std::string_view::npos) {
    // The Service kind is used because its message is the detail word for word, so the user sees
    // this sentence as it stands.
    return std::unexpected(AccountError::service(std::string(kNotADomain)));
  }
  return {};
}

}  // namespace

Client::OrgResult Client::create_org(std::string_view session, std::string_view name) const {
  Json body = Json::object();
  body["name"] = std::string(name);
  return as_view(send_session(session, "POST", "/v1/orgs", body));
}

// Uses get_session because send_session refuses GET and its answer step would turn the 404 into an
// error.
std::expected<std::optional<OrgView>, AccountError> Client::org(std::string_view session) const {
  auto reply = TRY(get_session(session, "/v1/org"));
  // Has to come before answer, which makes an error of every status outside 2xx. Here 404 is a
  // normal result: success with no organisation in it.
  if (reply.status == 404) return std::optional<OrgView>();
  return std::optional<OrgView>(TRY(as_view(answer(std::move(reply), true))));
}

// The address travels in the JSON body, so it needs no escaping for the path. It is not checked
// here; a refusal comes from the service.
Client::OrgResult Client::invite(std::string_view session, std::string_view email, OrgRole role) const {
  Json body = Json::object();
  body["email"] = std::string(email);
  body["role"] = role_json(role);
  return as_view(send_session(session, "POST", "/v1/org/invites", body));
}

// A POST with the address in the body, where the other removals are a DELETE with the id in the
// path.
Client::OrgResult Client::revoke_invite(std::string_view session, std::string_view email) const {
  Json body = Json::object();
  body["email"] = std::string(email);
  return as_view(send_session(session, "POST", "/v1/org/invites/revoke", body));
}

std::expected<std::vector<entitlement::org::Invitation>, AccountError> Client::invitations(
    std::string_view session) const {
  auto reply = TRY(get_session(session, "/v1/org/invitations"));
  // The session flag makes a 401 NotSignedIn here too, as get_session passes the status on unread.
  const Json value = TRY(answer(std::move(reply), true));
  auto list = entitlement::org::invitations_from_tree(value);
  if (!list) return std::unexpected(AccountError::bad_answer());
  return std::move(*list);
}

// path_segment keeps an id from changing the path: "a/b" becomes "a%2Fb" and stays one segment.
Client::OrgResult Client::accept_invitation(std::string_view session, std::string_view org_id) const {
  return as_view(send_session(session, "POST", fmt::format("/v1/org/invitations/{}/accept", path_segment(org_id)),
                              Json::object()));
}

std::expected<void, AccountError> Client::decline_invitation(std::string_view session, std::string_view org_id) const {
  // The answer's content is dropped, but it must still be empty or valid JSON for the call to
  // succeed.
  TRY(send_session(session, "DELETE", "/v1/org/invitations/" + path_segment(org_id), std::nullopt));
  return {};
}

Client::OrgResult Client::remove_member(std::string_view session, std::string_view account_id) const {
  return as_view(send_session(session, "DELETE", "/v1/org/members/" + path_segment(account_id), std::nullopt));
}

// The member is named by the path and the body holds only the new role. PUT needs a body, or
// send_session refuses it.
Client::OrgResult Client::set_member_role(std::string_view session, std::string_view account_id, OrgRole role) const {
  Json body = Json::object();
  body["role"] = role_json(role);
  return as_view(send_session(session, "PUT", "/v1/org/members/" + path_segment(account_id), body));
}

Client::OrgResult Client::domain_add(std::string_view session, std::string_view domain) const {
  // TRY returns the refusal at once, so a mistyped domain costs no request. The other two domain
  // calls begin the same way.
  TRY(domain_checked(domain));
  Json body = Json::object();
  body["domain"] = std::string(domain);
  return as_view(send_session(session, "POST", "/v1/org/domains", body));
}

// The domain is in the path, so the body is an empty object.
Client::OrgResult Client::domain_verify(std::string_view session, std::string_view domain) const {
  TRY(domain_checked(domain));
  return as_view(send_session(session, "POST", fmt::format("/v1/org/domains/{}/verify", path_segment(domain)),
                              Json::object()));
}

Client::OrgResult Client::domain_remove(std::string_view session, std::string_view domain) const {
  TRY(domain_checked(domain));
  return as_view(send_session(session, "DELETE", "/v1/org/domains/" + path_segment(domain), std::nullopt));
}

// The client secret goes into the request body only, never into the path, and this client keeps no
// copy of it. The three values are sent unchecked.
Client::OrgResult Client::sso_enable(std::string_view session, std::string_view issuer, std::string_view client_id,
                                     std::string_view client_secret) const {
  Json body = Json::object();
  body["issuer"] = std::string(issuer);
  body["client_id"] = std::string(client_id);
  body["client_secret"] = std::string(client_secret);
  return as_view(send_session(session, "POST", "/v1/org/sso", body));
}

Client::OrgResult Client::sso_disable(std::string_view session) const {
  return as_view(send_session(session, "DELETE", "/v1/org/sso", std::nullopt));
}

// The answer is not an organisation view, so it is read field by field here. Without a token the
// result would be of no use, so a missing or non-string one is BadAnswer.
std::expected<DirectoryStart, AccountError> Client::directory_enable(std::string_view session) const {
  const Json value = TRY(send_session(session, "POST", "/v1/org/directory", Json::object()));
  if (!value.is_object()) return std::unexpected(AccountError::bad_answer());
  auto token = value.find("token");
  if (token == value.end() || !token->is_string()) return std::unexpected(AccountError::bad_answer());
  DirectoryStart start{token->get<std::string>(), "/scim/v2"};
  // The path is optional: a missing or non-string one leaves the default set above instead of
  // failing the call.
  if (auto path = value.find("path"); path != value.end() && path->is_string()) start.path = path->get<std::string>();
  return start;
}

Client::OrgResult Client::directory_disable(std::string_view session) const {
  return as_view(send_session(session, "DELETE", "/v1/org/directory", std::nullopt));
}

Client::OrgResult Client::set_org_policy(std::string_view session, const entitlement::OrgPolicy& policy) const {
  auto body = json::to_tree(policy);
  // A policy that cannot be turned into JSON ends the call before anything is sent.
  if (!body) return std::unexpected(AccountError::bad_answer());
  return as_view(send_session(session, "PUT", "/v1/org/policy", *body));
}

// The name goes into the path and the content into the JSON field "body" as one string. The result
// is the record from the service's answer, not a copy of what was passed in.
std::expected<entitlement::org::SharedDoc, AccountError> Client::shared_put(std::string_view session,
                                                                            std::string_view name,
                                                                            std::uint64_t updated_ms,
                                                                            std::string_view body) const {
  Json request = Json::object();
  request["updated_ms"] = updated_ms;
  request["body"] = std::string(body);
  const Json value = TRY(send_session(session, "PUT", "/v1/org/shared/" + path_segment(name), request));
  auto doc = entitlement::org::shared_doc_from_tree(value);
  if (!doc) return std::unexpected(AccountError::bad_answer());
  return std::move(*doc);
}

// Reads one page; the caller asks for the next one. A page with cursor 42 and more set is followed
// by a call with `since` 42.
std::expected<std::optional<SharedPage>, AccountError> Client::shared_list(std::string_view session,
                                                                           std::uint64_t since) const {
  auto reply = TRY(get_session(session, fmt::format("/v1/org/shared?since={}", since)));
  // Checked before answer, which would report the 409 as an ordinary service error and hide that
  // the caller's cursor has lost its meaning.
  if (reply.status == 409) return std::optional<SharedPage>();
  const Json value = TRY(answer(std::move(reply), true));
  if (!value.is_object()) return std::unexpected(AccountError::bad_answer());
  SharedPage page;
  auto cursor = value.find("cursor");
  // The cursor is required: without it the caller could not ask for what follows. A negative or
  // fractional number is refused too, as it would not survive the conversion to uint64.
  if (cursor == value.end() || !cursor->is_number_unsigned()) return std::unexpected(AccountError::bad_answer());
  page.cursor = cursor->get<std::uint64_t>();
  // Missing or not a boolean counts as false, so the caller takes this page as the last.
  if (auto more = value.find("more"); more != value.end() && more->is_boolean()) page.more = more->get<bool>();
  auto docs = value.find("docs");
  // An empty array is a valid page without documents; a missing one is an error.
  if (docs == value.end() || !docs->is_array()) return std::unexpected(AccountError::bad_answer());
  for (const Json& element : *docs) {
    auto doc = entitlement::org::shared_doc_from_tree(element);
    // One unreadable document fails the whole page. Skipping it would hand out a cursor that lies
    // past a document the caller never saw.
    if (!doc) return std::unexpected(AccountError::bad_answer());
    page.docs.push_back(std::move(*doc));
  }
  return std::optional<SharedPage>(std::move(page));
}

}  // namespace account

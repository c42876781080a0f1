#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/error.h"
#include "account/remote_doc.h"
#include "entitlement/org_policy.h"
#include "entitlement/org_view.h"
#include "platform/http/client.h"
#include "platform/json/tree.h"

// The desktop's client of the cloud service, the update server and the
// audit collector, on platform/http. Every call blocks (run it on a background
// thread); the session token is never kept here, each call that needs it
// takes it as an argument.
//
//   account::Client client = account::Client::with_redirects(*base, version, 10);
//   auto value = client.send_session(token, "POST", "/v1/org/leave", std::nullopt);
//   if (!value) show(value.error().message());
//
// TLS is verified against the system's trust store, proxies come from the
// environment, and plain http is followed only to this computer (a redirect
// elsewhere is refused before it is sent).
namespace account {

using Json = json::Tree;

// The refusal of a domain call given something that is not a mail domain.
inline constexpr std::string_view kNotADomain = "That is not a mail domain (like example.com).";

// One page of the organisation's feed of shared documents.
struct SharedPage {
  std::vector<entitlement::org::SharedDoc> docs;
  std::uint64_t cursor = 0;  // send it with the next call
  bool more = false;
};

// What turning directory sync on hands the owner, once: never kept here.
struct DirectoryStart {
  std::string token;
  std::string path;  // "/scim/v2" when the service names none
};

inline constexpr std::chrono::milliseconds kTimeLimit{20'000};
inline constexpr size_t kMaxBody = 10 * 1024 * 1024;

// An answer as it came, whatever its status. `body` is empty when it was
// too large or not UTF-8.
using HttpAnswer = http::Answer;

class Client {
 public:
  // `time_limit` is for tests; the product keeps kTimeLimit.
  static Client with_redirects(std::string_view base, std::string_view version, std::uint32_t max_redirects,
                               std::chrono::milliseconds time_limit = kTimeLimit);

  const std::string& base() const { return base_; }

  // "POST", "PUT" or "DELETE" with the session; any other method, and PUT
  // without a body, fail with BadAnswer and send nothing.
  std::expected<Json, AccountError> send_session(std::string_view session, std::string_view method,
                                                 std::string_view path, const std::optional<Json>& body) const;
  // GET with the session; only a transport failure is an error.
  std::expected<HttpAnswer, AccountError> get_session(std::string_view session, std::string_view path) const;
  // Reads an answer: 2xx gives its JSON (null when empty); otherwise the
  // service's "error" text, its status, or NotSignedIn for a session's 401.
  static std::expected<Json, AccountError> answer(const std::expected<HttpAnswer, http::Failure>& reply,
                                                  bool with_session);

  std::expected<void, AccountError> post_anonymous(std::string_view path, const Json& body) const;
  // A document's text, trimmed; it is not parsed here.
  std::expected<std::string, AccountError> document(std::string_view path) const;
  // POST to a whole address (the audit collector), `base` unused.
  std::expected<void, AccountError> post_json_to_url(std::string_view url,
                                                     const std::vector<std::pair<std::string, std::string>>& headers,
                                                     const Json& body) const;

  // Organisation administration (org_calls.cpp). Every call sends the
  // session; ids and domains go into the path as one escaped segment each.
  using OrgResult = std::expected<entitlement::org::OrgView, AccountError>;
  OrgResult create_org(std::string_view session, std::string_view name) const;
  // None: the person belongs to no organisation (404).
  std::expected<std::optional<entitlement::org::OrgView>, AccountError> org(std::string_view session) const;
  OrgResult invite(std::string_view session, std::string_view email, entitlement::org::OrgRole role) const;
  OrgResult revoke_invite(std::string_view session, std::string_view email) const;
  std::expected<std::vector<entitlement::org::Invitation>, AccountError> invitations(std::string_view session) const;
  OrgResult accept_invitation(std::string_view session, std::string_view org_id) const;
  std::expected<void, AccountError> decline_invitation(std::string_view session, std::string_view org_id) const;
  OrgResult remove_member(std::string_view session, std::string_view account_id) const;
  OrgResult set_member_role(std::string_view session, std::string_view account_id,
                            entitlement::org::OrgRole role) const;
  // The domain calls refuse a text that is not a mail domain before sending.
  OrgResult domain_add(std::string_view session, std::string_view domain) const;
  OrgResult domain_verify(std::string_view session, std::string_view domain) const;
  OrgResult domain_remove(std::string_view session, std::string_view domain) const;
  OrgResult sso_enable(std::string_view session, std::string_view issuer, std::string_view client_id,
                       std::string_view client_secret) const;
  OrgResult sso_disable(std::string_view session) const;
  std::expected<DirectoryStart, AccountError> directory_enable(std::string_view session) const;
  OrgResult directory_disable(std::string_view session) const;
  OrgResult set_org_policy(std::string_view session, const entitlement::OrgPolicy& policy) const;
  std::expected<entitlement::org::SharedDoc, AccountError> shared_put(std::string_view session, std::string_view name,
                                                                      std::uint64_t updated_ms,
                                                                      std::string_view body) const;
  // None: the feed was reset (409) and the cursor no longer counts.
  std::expected<std::optional<SharedPage>, AccountError> shared_list(std::string_view session,
                                                                     std::uint64_t since) const;

  // Settings sync (sync_calls.cpp): the documents changed after `since`,
  // and one document stored (an empty blob stores a deletion). Both answer
  // the service's records as they came.
  std::expected<SyncListing, AccountError> sync_list(std::string_view session, std::uint64_t since) const;
  std::expected<RemoteDoc, AccountError> sync_put(std::string_view session, std::string_view name,
                                                  std::uint64_t updated_ms, std::string_view blob) const;

  // POST without a session (the sign-in calls), read by the caller.
  std::expected<HttpAnswer, http::Failure> post_plain(std::string_view path, const Json& body) const;

  using Request = http::Request;
  // One request, redirects followed up to the client's count.
  std::expected<HttpAnswer, http::Failure> perform(Request request) const;

 private:
  std::string base_;
  std::string user_agent_;
  std::uint32_t max_redirects_ = 0;
  std::chrono::milliseconds time_limit_ = kTimeLimit;
};

// "the service answered 503 Service Unavailable", or the number alone
// without a standard phrase.
std::string status_text(long status);
// The standard reason phrase, empty when the status has none.
std::string_view reason_phrase(long status);

}  // namespace account

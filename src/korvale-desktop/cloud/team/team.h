// What the desktop knows of the person's organisation, in one state that
// start-up owns, refreshed by team rounds: a thread named "team" runs one
// 3 s after start and then 60 s after each, and every organisation action
// runs one at once after it succeeds. A round reads the session from the
// keychain, pulls the organisation and its shared documents into the state
// folder's "team" folder, reloads the roles and keeps the outcome as the
// Status the team sheet draws; signed out, it deletes that folder.
//
//   team->start(state_dir, service_url, account, options);  // once, by the workbench
//   auto done = team->act([&](const account::Client& c, std::string_view s) { return c.sso_disable(s); });
//   if (!done) show(done.error().text());
//
// act, share, set_role and round block (keychain, network, files): run them
// on a background thread. status, available and can_share are cheap copies
// for the UI thread. Lock order: the round lock before the state's lock; the
// state's lock is never held across keychain, network or file work. The
// session token is passed to calls only, never logged or kept here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "account/client.h"
#include "account/session.h"
#include "entitlement/effective.h"
#include "entitlement/org_view.h"
#include "korvale-desktop/cloud/team/error.h"

namespace korvale_desktop::cloud::team {

inline constexpr std::string_view kNoService = "This build has no Korvale service for organisations yet.";
inline constexpr std::string_view kSignInToStart = "Sign in first (bottom left) to start or join an organisation.";
inline constexpr std::string_view kNewerCopy =
    "A newer copy is already shared (another admin's, or a clock ahead of this one's); yours was not taken.";

struct Status {
  std::optional<entitlement::org::OrgView> org;
  std::vector<entitlement::org::Invitation> invitations;  // only while in no organisation
  std::optional<std::string> error;                       // the last round's problem
  std::uint64_t shared_arrangements = 0;
  bool checked = false;    // a round found the person signed in or out
  bool signed_in = false;  // that round found a session
};

namespace signed_in_as {
struct Session {
  account::Client client;
  std::string token;
  std::filesystem::path state_dir;
};
struct SignedOut {};
struct KeychainProblem {
  std::string text;  // begins with kKeychainUnread
};
}  // namespace signed_in_as
using SignedIn = std::variant<signed_in_as::Session, signed_in_as::SignedOut, signed_in_as::KeychainProblem>;

using Operation = std::function<std::expected<void, account::AccountError>(const account::Client&, std::string_view)>;

// What a round reads and tells beyond the account.
struct TeamOptions {
  // The account's effective policy as it now stands.
  std::function<entitlement::Effective()> effective;
  // Publishes it into the policy cache.
  std::function<void(const entitlement::Effective&)> publish;
  // A call made with `session` was answered with `error`.
  std::function<void(const account::AccountError& error, std::string_view session)> refused;
  // The role library reads its files again.
  std::function<void()> reload_roles;
  // False for tests, which run rounds themselves.
  bool start_thread = true;
};

class Team {
 public:
  Team();
  // Ends the "team" thread and waits for it.
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // Fills the state (its org from the kept "team/org.json") and starts the
  // "team" thread; a second call changes nothing.
  void start(std::filesystem::path state_dir, std::string service_url, std::shared_ptr<account::Account> account,
             TeamOptions options = {});

  void round();
  SignedIn signed_in();
  Status status();
  // Nothing: organisation features may be used; otherwise why not.
  std::optional<std::string> available();
  // The person is an owner or admin of their organisation.
  bool can_share();
  // The service URL the state was started with; empty before start.
  std::string service_url();

  // Runs one organisation action with the session, then publishes the
  // effective policy afresh and runs a round.
  std::expected<void, TeamError> act(const Operation& operation);

  // Shares `body` as the organisation's document `name` (an empty body
  // withdraws it); a newer copy at the service keeps its place (kNewerCopy).
  // The error is the sentence the library and the roles sheet show.
  std::expected<void, std::string> share(std::string_view name, std::string_view body);
  std::expected<void, TeamError> set_role(std::string_view account_id, entitlement::org::OrgRole role);
  std::expected<void, TeamError> domain_add(std::string_view domain);
  std::expected<void, TeamError> directory_off();
  std::expected<void, TeamError> sso_off();
  std::expected<void, TeamError> leave();

 private:
  struct State;
  void publish_effective();
  void signed_out_round();
  void session_round(const signed_in_as::Session& session);
  void refused(const account::AccountError& error, std::string_view session);
  void reload_roles();
  template <typename Call>
  std::expected<void, TeamError> view_action(Call call);

  std::mutex lock_;
  std::unique_ptr<State> state_;  // none before start()
  // Keeps rounds apart; taken before lock_, never while holding it.
  std::mutex round_;
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// Wall-clock milliseconds since 1970: 0 before it, the largest on overflow.
std::uint64_t now_ms();

}  // namespace korvale_desktop::cloud::team

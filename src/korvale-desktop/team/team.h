// What the desktop knows of the person's organisation, in one process-wide
// state refreshed by team rounds: a thread named "team" runs one 3 s after
// start and then 60 s after each, and every organisation action runs one at
// once after it succeeds. A round reads the session from the keychain, pulls
// the organisation and its shared documents into the state folder's "team"
// folder, reloads the roles and keeps the outcome as the Status the team
// sheet draws; signed out, it deletes that folder.
//
//   team::start(state_dir, service_url, account, local);  // once, by the workbench
//   auto done = team::act([&](const account::Client& c, std::string_view s) { return c.sso_disable(s); });
//   if (!done) show(done.error());                        // display text, as it stands
//
// act, share, set_role and round block (keychain, network, files): run them
// on a background thread. status, available and can_share are cheap copies
// for the UI thread. Lock order: the round lock before the state's lock; the
// state's lock is never held across keychain, network or file work. The
// session token is passed to calls only, never logged or kept here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/client.h"
#include "account/session.h"
#include "entitlement/org_view.h"

namespace korvale_desktop::account_ui {
class LocalAccount;
}

namespace korvale_desktop::team {

inline constexpr std::string_view kSignInFirst = "Sign in first (bottom left) to use an organisation.";
inline constexpr std::string_view kNoService = "This build has no Korvale service for organisations yet.";
inline constexpr std::string_view kSignInToStart = "Sign in first (bottom left) to start or join an organisation.";
inline constexpr std::string_view kKeychainUnread = "The keychain could not be read: ";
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

// Fills the state (its org from the kept "team/org.json") and starts the
// "team" thread; a second call changes nothing. `start_thread` false is
// for tests, which run rounds themselves.
void start(std::filesystem::path state_dir, std::string service_url, std::shared_ptr<account::Account> account,
           std::shared_ptr<account_ui::LocalAccount> local, bool start_thread = true);

void round();
SignedIn signed_in();
Status status();
// Nothing: organisation features may be used; otherwise why not.
std::optional<std::string> available();
// The person is an owner or admin of their organisation.
bool can_share();
// The service URL the state was started with; empty before start.
std::string service_url();

using Operation = std::function<std::expected<void, account::AccountError>(const account::Client&, std::string_view)>;
// Runs one organisation action with the session, then publishes the
// effective policy afresh and runs a round. The error is display text.
std::expected<void, std::string> act(const Operation& operation);

// Shares `body` as the organisation's document `name` (an empty body
// withdraws it); a newer copy at the service keeps its place.
std::expected<void, std::string> share(std::string_view name, std::string_view body);
std::expected<void, std::string> set_role(std::string_view account_id, entitlement::org::OrgRole role);
std::expected<void, std::string> domain_add(std::string_view domain);
std::expected<void, std::string> directory_off();
std::expected<void, std::string> sso_off();
std::expected<void, std::string> leave();

// Wall-clock milliseconds since 1970: 0 before it, the largest on overflow.
std::uint64_t now_ms();

}  // namespace korvale_desktop::team

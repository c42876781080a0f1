/*
 * Keeps one shared picture of the person's organisation current and runs organisation actions
 * against the account service. Rounds and actions both begin with signed_in, which turns what the
 * keychain holds into a session, a signed-out answer or a problem. From that, round refreshes the
 * Status, clears it or only marks the problem, while act runs one call and ends in a round so that
 * its effect shows at once. The state is created once by start; until then there is none and calls
 * return early. Callbacks from the options are copied under lock_ and called after it is released.
 */
#include "korvale-desktop/cloud/team/team.h"

#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "account/team.h"
#include "build_info/build_info.h"
#include "diag/logging.h"
#include "korvale-desktop/desk/arrangements/arrangements.h"
#include "platform/sys/thread.h"
#include "secrets/secret_error.h"

namespace korvale_desktop::cloud::team {
namespace {

constexpr std::string_view kTarget = "korvale_desktop::cloud::team";

// No organisation gives nullopt, so joining or leaving one can count as a policy change when
// session_round compares before and after.
std::optional<entitlement::OrgPolicy> policy_of(const std::optional<entitlement::org::OrgView>& org) {
  if (!org) return std::nullopt;
  return org->policy;
}

}  // namespace

struct Team::State {
  Status status;
  std::filesystem::path state_dir;
  std::string service_url;
  // The problem the latest round met, cleared once the keychain answers; round compares against it
  // to warn once, not every 60 s.
  std::optional<std::string> keychain_problem;
  std::shared_ptr<account::Account> account;
  TeamOptions options;
};

// Defined here because State is incomplete in the header, and unique_ptr needs the whole type to
// destroy it.
Team::Team() = default;

// Setting stopping_ under stop_mutex_ keeps the thread from missing the wake-up between testing
// the flag and going to sleep. A round already under way is finished first, so the join can last
// as long as its network calls.
Team::~Team() {
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The effective policy of the account as it now stands, into the cache.
void Team::publish_effective() {
  // Both callbacks run on a copy, without lock_: the mutex is not recursive, so a callback that
  // asked this Team for its status would otherwise deadlock.
  TeamOptions options;
  {
    std::lock_guard lock(lock_);
    if (!state_) return;
    options = state_->options;
  }
  if (options.effective && options.publish) options.publish(options.effective());
}

void Team::refused(const account::AccountError& error, std::string_view session) {
  std::function<void(const account::AccountError&, std::string_view)> tell;
  {
    std::lock_guard lock(lock_);
    if (state_) tell = state_->options.refused;
  }
  if (tell) tell(error, session);
}

void Team::reload_roles() {
  std::function<void()> reload;
  {
    std::lock_guard lock(lock_);
    if (state_) reload = state_->options.reload_roles;
  }
  if (reload) reload();
}

void Team::signed_out_round() {
  std::filesystem::path folder;
  bool had_org = false;
  {
    std::lock_guard lock(lock_);
    if (!state_) return;
    folder = state_->state_dir / account::team::kFolder;
    // Read before the status is replaced below. Only the round that drops an organisation
    // publishes; later signed-out rounds find none.
    had_org = state_->status.org.has_value();
  }
  std::error_code ec;
  // Roles are reloaded only when there was a folder to remove, so someone who stays signed out
  // does not cause a reload every round. If removal fails, the next round finds the folder and
  // tries again.
  if (std::filesystem::exists(folder, ec)) {
    std::filesystem::remove_all(folder, ec);
    if (ec) diag::warn(kTarget, "team documents not removed after sign-out", {{"error", ec.message()}});
    reload_roles();
  }
  {
    std::lock_guard lock(lock_);
    // state_ needs no second check, since start sets it once and nothing resets it. The fresh
    // Status also drops the invitations, the error and the arrangement count.
    state_->status = Status{.checked = true, .signed_in = false};
  }
  if (had_org) publish_effective();
}

void Team::session_round(const signed_in_as::Session& session) {
  auto pulled = account::team::pull(session.client, session.token, session.state_dir);
  std::vector<entitlement::org::Invitation> invitations;
  std::expected<std::optional<entitlement::org::OrgView>, account::AccountError> outcome =
      pulled ? std::expected<std::optional<entitlement::org::OrgView>, account::AccountError>(pulled->org)
             : std::unexpected(pulled.error());
  // Failing to fetch invitations fails the whole round even though the pull worked, so the status
  // keeps its earlier organisation and invitations and gains the error.
  if (pulled && !pulled->org) {
    auto fetched = session.client.invitations(session.token);
    if (fetched) invitations = std::move(*fetched);
    else outcome = std::unexpected(fetched.error());
  }
  // outcome holds a value only if pulled does, which is why the second condition may dereference
  // pulled.
  if (!outcome) {
    refused(outcome.error(), session.token);
    diag::warn(kTarget, "team", {{"error", outcome.error().message()}});
    reload_roles();
  } else if (!pulled->changed.empty() || pulled->cleared) {
    diag::info(kTarget, "team documents updated", {{"changed", pulled->changed.size()}});
    reload_roles();
  }
  // Counted before lock_ is taken, so that status readers on the UI thread do not wait for it.
  const auto arrangements = desk::arrangements::team_list(session.state_dir).size();
  bool policy_moved = false;
  {
    std::lock_guard lock(lock_);
    if (!state_) return;
    Status& status = state_->status;
    status.checked = true;
    status.signed_in = true;
    status.shared_arrangements = arrangements;
    if (outcome) {
      // Must come before the next line, which moves the outcome away. A failed round never gets
      // here, so a network error does not publish a policy.
      policy_moved = policy_of(status.org) != policy_of(*outcome);
      status.org = std::move(*outcome);
      status.invitations = std::move(invitations);
      status.error.reset();
    } else {
      status.error = outcome.error().message();
    }
  }
  // A policy changed at the service holds here from this round on, not
  // only after an action of this desktop.
  if (policy_moved) publish_effective();
}

void Team::start(std::filesystem::path state_dir, std::string service_url, std::shared_ptr<account::Account> account,
                 TeamOptions options) {
  // Read now because options is moved into the state below.
  const bool start_thread = options.start_thread;
  {
    std::lock_guard lock(lock_);
    if (state_) return;
    auto team = std::make_unique<State>();
    // Uses state_dir before it is moved. The sheet thus has the last known organisation before any
    // round, while checked stays false.
    team->status.org = account::team::last_org(state_dir);
    team->state_dir = std::move(state_dir);
    team->service_url = std::move(service_url);
    team->account = std::move(account);
    team->options = std::move(options);
    state_ = std::move(team);
  }
  if (!start_thread) return;
  // True when the pause ran out, false as soon as stopping_ is set. The pause starts after a round
  // ends, so a round of 5 s puts the starts 65 s apart.
  const auto wait = [this](std::chrono::seconds pause) {
    std::unique_lock lock(stop_mutex_);
    return !stop_cv_.wait_for(lock, pause, [this] { return stopping_; });
  };
  try {
    thread_ = sys::spawn_thread("team", [this, wait] {
      if (!wait(std::chrono::seconds(3))) return;
      do {
        round();
      } while (wait(std::chrono::seconds(60)));
    });
  } catch (const std::system_error&) {
    // Rounds then run only when an action or the sheet asks.
  }
}

SignedIn Team::signed_in() {
  std::shared_ptr<account::Account> account;
  std::string url;
  std::filesystem::path dir;
  {
    std::lock_guard lock(lock_);
    if (!state_ || !state_->account) return signed_in_as::SignedOut{};
    account = state_->account;
    url = state_->service_url;
    dir = state_->state_dir;
  }
  if (account->store().locked()) {
    return signed_in_as::KeychainProblem{fmt::format("{}{}", kKeychainUnread, secrets::kLockedText)};
  }
  // The account's lock covers only this read and is released when the lambda returns, before any
  // network call.
  auto token = [&] {
    auto held = account->lock();
    return account->store().get();
  }();
  // Two levels are tested: a failed read is a keychain problem, while a good read that holds no
  // token means signed out.
  if (!token) return signed_in_as::KeychainProblem{fmt::format("{}{}", kKeychainUnread, token.error().message())};
  if (!*token) return signed_in_as::SignedOut{};
  return signed_in_as::Session{account::Client::with_redirects(url, build_info::version(), 10), std::move(**token),
                               std::move(dir)};
}

void Team::round() {
  // Held for the whole round, so the thread's round and one run by act cannot mix their changes to
  // the folder and the status. The later one waits, then reads the keychain afresh.
  std::lock_guard whole(round_);
  const SignedIn answer = signed_in();
  // An unreadable keychain is not taken for a sign-out: returning here keeps the team folder and
  // the known organisation, where signed_out_round would drop both.
  if (const auto* problem = std::get_if<signed_in_as::KeychainProblem>(&answer)) {
    bool differs = true;
    {
      std::lock_guard lock(lock_);
      if (state_) {
        differs = state_->keychain_problem != problem->text;
        state_->keychain_problem = problem->text;
        state_->status.error = problem->text;
      }
    }
    if (differs) diag::warn(kTarget, "team: the keychain could not be read; rounds wait for it", {{"error", problem->text}});
    else diag::debug(kTarget, "team: the keychain could not be read; round skipped", {{"error", problem->text}});
    return;
  }
  {
    std::lock_guard lock(lock_);
    // Forgotten after a good read, so the same problem is warned about again if it comes back.
    if (state_) state_->keychain_problem.reset();
  }
  if (const auto* session = std::get_if<signed_in_as::Session>(&answer)) {
    session_round(*session);
  } else {
    signed_out_round();
  }
}

Status Team::status() {
  std::lock_guard lock(lock_);
  if (!state_) return Status{};
  return state_->status;
}

std::optional<std::string> Team::available() {
  std::lock_guard lock(lock_);
  if (!state_) return std::string(kNoService);
  // Until a round has found the person signed in or out the answer is unknown, and features are
  // not held back for it.
  if (!state_->status.checked || state_->status.signed_in) return std::nullopt;
  return std::string(kSignInToStart);
}

bool Team::can_share() {
  std::lock_guard lock(lock_);
  if (!state_ || !state_->status.org) return false;
  const auto role = state_->status.org->role;
  return role == entitlement::org::OrgRole::Owner || role == entitlement::org::OrgRole::Admin;
}

std::string Team::service_url() {
  std::lock_guard lock(lock_);
  return state_ ? state_->service_url : std::string();
}

std::expected<void, TeamError> Team::act(const Operation& operation) {
  const SignedIn answer = signed_in();
  if (std::holds_alternative<signed_in_as::SignedOut>(answer)) return std::unexpected(TeamError::signed_out());
  if (const auto* problem = std::get_if<signed_in_as::KeychainProblem>(&answer)) {
    return std::unexpected(TeamError::keychain(problem->text));
  }
  const auto& session = std::get<signed_in_as::Session>(answer);
  if (auto done = operation(session.client, session.token); !done) {
    // Told before the error is moved into the result on the next line.
    refused(done.error(), session.token);
    return std::unexpected(TeamError::account(std::move(done.error())));
  }
  publish_effective();
  // A failure in this round is not returned, because the action itself succeeded; it shows in the
  // status error instead.
  round();
  return {};
}

std::expected<void, std::string> Team::share(std::string_view name, std::string_view body) {
  const std::uint64_t updated_ms = now_ms();
  std::optional<entitlement::org::SharedDoc> held;
  auto done = act([&](const account::Client& client, std::string_view session) -> std::expected<void, account::AccountError> {
    auto copy = client.shared_put(session, name, updated_ms, body);
    if (!copy) return std::unexpected(copy.error());
    held = std::move(*copy);
    return {};
  });
  if (!done) return std::unexpected(done.error().text());
  // The call can succeed and still leave another copy in place, so the returned one must match in
  // both stamp and body. If 1000 was sent and the answer carries 2000, the caller gets kNewerCopy,
  // though act has already run its round.
  if (!held || held->updated_ms != updated_ms || held->body != body) return std::unexpected(std::string(kNewerCopy));
  return {};
}

std::expected<void, TeamError> Team::set_role(std::string_view account_id, entitlement::org::OrgRole role) {
  return act([&](const account::Client& client, std::string_view session) -> std::expected<void, account::AccountError> {
    auto view = client.set_member_role(session, account_id, role);
    if (!view) return std::unexpected(view.error());
    return {};
  });
}

// The answer's value is dropped, since the round that act runs pulls the organisation again. Only
// its error matters, so calls with different result types, such as the one in leave, fit here.
template <typename Call>
std::expected<void, TeamError> Team::view_action(Call call) {
  return act([&](const account::Client& client, std::string_view session) -> std::expected<void, account::AccountError> {
    auto view = call(client, session);
    if (!view) return std::unexpected(view.error());
    return {};
  });
}

std::expected<void, TeamError> Team::domain_add(std::string_view domain) {
  return view_action([&](const account::Client& c, std::string_view s) { return c.domain_add(s, domain); });
}

std::expected<void, TeamError> Team::directory_off() {
  return view_action([](const account::Client& c, std::string_view s) { return c.directory_disable(s); });
}

std::expected<void, TeamError> Team::sso_off() {
  return view_action([](const account::Client& c, std::string_view s) { return c.sso_disable(s); });
}

std::expected<void, TeamError> Team::leave() {
  return view_action([](const account::Client& c, std::string_view s) {
    return c.send_session(s, "POST", "/v1/org/leave", std::nullopt);
  });
}

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Without the clamp a negative count would wrap when cast: -1 would become 18446744073709551615.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace korvale_desktop::cloud::team

/*
 * Keeps the signed-in person's profile as a small JSON file in the state folder and works out
 * which organisation policy applies here. Saving and forgetting change that file, and effective
 * reads it first: without a usable profile there is no policy. Each access to the folder takes the
 * same mutex. Two free helpers turn an email into an account id and read the clock.
 */
#include "korvale-desktop/cloud/sign_in/sheet/local_account.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "account/team.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "platform/text/utf8.h"

namespace korvale_desktop::cloud::sign_in {

std::optional<Profile> LocalAccount::profile() const {
  std::lock_guard lock(mutex_);
  std::ifstream in(state_dir_ / kProfileFile, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  auto tree = json::parse_tree(bytes.str());
  if (!tree || !tree->is_object()) return std::nullopt;
  // A missing field and one that is not a string both give nullopt. That rejects the profile for
  // account or email, but for name it just means none was set.
  auto text = [&](const char* name) -> std::optional<std::string> {
    auto it = tree->find(name);
    if (it == tree->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto account = text("account");
  auto email = text("email");
  if (!account || !email || email->empty()) return std::nullopt;
  return Profile{*account, *email, text("name")};
}

std::expected<void, account::AccountError> LocalAccount::save_profile(const Profile& profile) {
  std::lock_guard lock(mutex_);
  json::Tree tree = json::Tree::object();
  tree["account"] = profile.account;
  tree["email"] = profile.email;
  tree["name"] = profile.name ? json::Tree(*profile.name) : json::Tree(nullptr);
  if (auto written = sys::write_private(state_dir_ / kProfileFile, tree.dump(2) + "\n"); !written) {
    return std::unexpected(account::AccountError::service("the account could not be kept here: " + written.error().text()));
  }
  return {};
}

std::expected<void, account::AccountError> LocalAccount::forget() {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // Removing a file that is not there sets no error, so forgetting twice succeeds.
  std::filesystem::remove(state_dir_ / kProfileFile, ec);
  if (ec) return std::unexpected(account::AccountError::service("the account's files could not be removed: " + ec.message()));
  return {};
}

entitlement::Effective LocalAccount::effective(std::int64_t) const {
  // The organisation's policy as the last team round kept it; nobody signed
  // in here, no organisation policy, whatever the folder still holds.
  if (!profile()) return entitlement::Effective{};
  // Taken only after profile() has returned, as that call locks the same mutex.
  std::lock_guard lock(mutex_);
  auto view = account::team::last_org(state_dir_);
  if (!view) return entitlement::Effective{};
  return entitlement::Effective{.org = std::move(view->policy), .managed = std::nullopt};
}

std::string account_id_for(std::string_view email) {
  std::string id(text::trim(email));
  for (char& c : id) {
    // Only ASCII letters change, 'Q' to 'q' for example; the bytes of other UTF-8 characters stay
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

std::int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace korvale_desktop::cloud::sign_in

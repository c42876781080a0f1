// What this computer keeps about the signed-in account: the kept profile in
// "account.json" in the state folder (account id, e-mail address, display
// name; never the session, which lives only in the keychain) and this
// installation's device id. Shared between the account panel and its
// background jobs; every call takes the handle's own lock.
//
// The effective policy it gives carries the organisation's policy from the
// organisation view the team round keeps in "team/org.json".
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "account/error.h"
#include "entitlement/effective.h"

namespace korvale_desktop::cloud::sign_in {

inline constexpr std::string_view kProfileFile = "account.json";

struct Profile {
  std::string account;
  std::string email;
  std::optional<std::string> name;
  friend bool operator==(const Profile&, const Profile&) = default;
};

class LocalAccount {
 public:
  LocalAccount(std::filesystem::path state_dir, std::string device_id)
      : state_dir_(std::move(state_dir)), device_id_(std::move(device_id)) {}

  const std::string& device_id() const { return device_id_; }
  // The kept profile; none when nobody is signed in or the file does not read.
  std::optional<Profile> profile() const;
  std::expected<void, account::AccountError> save_profile(const Profile& profile);
  // Removes the kept profile (the device id stays).
  std::expected<void, account::AccountError> forget();
  bool signed_in() const { return profile().has_value(); }
  // The policies in force for the account at `now_s` (seconds since 1970).
  entitlement::Effective effective(std::int64_t now_s) const;

 private:
  std::filesystem::path state_dir_;
  std::string device_id_;
  mutable std::mutex mutex_;
};

// The kept profile's account id for a person signed in with `email`: the
// address trimmed, its ASCII letters in lower case. No answer the desktop
// relies on names an account id, so what needs one (the avatar's colour)
// keys on the address the person signed in with.
std::string account_id_for(std::string_view email);

// Wall-clock seconds since 1970: 0 before it, capped at the largest int64.
std::int64_t now_seconds();

}  // namespace korvale_desktop::cloud::sign_in

// Whether this desktop is signed in, as the keychain last said, for the
// threads that must know (settings sync), and the session the service last
// refused. Start-up makes one; the account panel writes it, the workers
// are handed readers of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/session.h"

namespace korvale_desktop::cloud::sign_in {

class SignInState {
 public:
  // 0 the keychain has not said, 1 signed out, 2 signed in. Written on the
  // UI thread, read anywhere.
  std::uint8_t signed_in() const { return signed_in_.load(); }
  void set_signed_in(std::uint8_t answer) { signed_in_.store(answer); }

  // A call made with `session` was answered 401: the service no longer
  // knows it. Any thread; the account panel takes it from there
  // (take_refused), removes that session from this computer and asks the
  // person to sign in again, so the panel, sync and the team all say the
  // same.
  void session_refused(std::string_view session);
  // The session refused since the last call, once; none when none was.
  std::optional<std::string> take_refused();
  // Tells session_refused when `error` is the service's 401.
  void note_refusal(const account::AccountError& error, std::string_view session);

 private:
  std::atomic<std::uint8_t> signed_in_{0};
  // Held in memory only, like every session this process reads.
  std::mutex refused_mutex_;
  std::optional<std::string> refused_;
};

// On a background thread: 0 no session stored, 1 a session is stored, 2 the
// keychain cannot say. The session's text never leaves this function.
std::uint8_t read_signed_in(account::Account& account);

// The name this computer registers under at sign-in: COMPUTERNAME, else
// HOSTNAME (each when set and UTF-8, even empty), else "This computer".
std::string device_name(const std::function<const char*(const char* name)>& lookup);

}  // namespace korvale_desktop::cloud::sign_in
